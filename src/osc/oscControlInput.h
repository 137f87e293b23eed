// OscControlInput: takes control of the tracker over OSC. UDP sockets on the
// listen address ([HOST:]PORT), read without blocking; each datagram, an OSC
// message or a bundle of them, is read whole (OscCodec) and checked, and
// when all of it passes its messages become ControlCommands that the
// tracker applies between frames, as it would a key or a click.
// Layer: the tracker's OSC output and control input (src/osc/).
//
// Messages (each number an OSC int32, int64, float or double; floats are
// rounded to the nearest whole number where one is expected):
//   /colortracker/set/target  hue 0-180, saturation 0-255, brightness 0-255
//   /colortracker/set/widths  half-widths: hue 0-180, saturation and
//                             brightness 0-100
//   /colortracker/set/view    1-4, as the keys 1 to 4
//   /colortracker/pick        x, y from 0 to 1 of the shown picture (origin
//                             top left), as a click there; before the first
//                             frame there is no picture, and it is ignored
//   /colortracker/set/huewrap 1 wraps the hue window around the hue circle,
//                             0 keeps it a plain interval
//   /colortracker/set/orientation  a string: mirror, none, flip or
//                             rotate180 (trackerOrientation)
//   /colortracker/keep        no arguments, as Enter
//   /colortracker/camera/lock    no arguments: the camera's automatic
//                                exposure, white balance and gain manual
//                                at their values now, and kept
//   /colortracker/camera/unlock  no arguments: the modes automatic again
//   /colortracker/camera/set     a control's name as the settings dialog
//                                lists it (a string), a whole number
//   /colortracker/camera/list    no arguments: the controls are sent to the
//                                OSC destinations
// Anything else (an unknown address, a wrong type, too few or too many
// arguments, a value out of range, a datagram that is no OSC) is ignored,
// and with it the whole datagram: a bundle is applied entirely or not at
// all. What only the tracker can judge (a camera control's name and range)
// is checked by the check it sets, with the rest of the datagram, before
// any of it is applied. The first ignored message is logged at once with its
// reason; further ones are counted and summed up in one line at most every
// ten seconds, so a flood gives a few lines, not one per datagram; close()
// sums up what the last window holds. Once the program is asked to stop
// (ofStopRequested), what comes is dropped without a word: the camera no
// longer answers then, and a command would only be refused for that.
//
// A bare PORT listens on the loopback only: 127.0.0.1, and ::1 where this
// machine has it. HOST:PORT or [IPV6]:PORT listens on that numeric address
// (0.0.0.0 or [::] for every interface). The sockets sit behind one epoll
// descriptor that wakes the run loop (ofLoopWait).
// Cost: one recvmmsg per socket and pass when nothing came;
// at most 64 datagrams are read in one pass, so a flood cannot hold up the
// frames (the kernel drops what its buffer cannot hold).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ofLogThrottle.h"
#include "ofLoopWait.h"
#include "ofResult.h"
#include "ofUniqueFd.h"

struct ControlCommand {
    enum class Kind {
        target,
        widths,
        view,
        pick,
        hueWrap,
        orientation,
        keep,
        cameraLock,
        cameraUnlock,
        cameraSet,
        cameraList
    };
    Kind kind = Kind::keep;
    // target, widths: three whole numbers; view: values[0] (1-4); pick: x, y;
    // hueWrap: values[0] (0 or 1); orientation: values[0], an
    // ofxCvOrientation; cameraSet: values[0], a whole number.
    std::array<double, 3> values{};
    // cameraSet: the control's name, as it came.
    std::string name;

    bool operator==(const ControlCommand& other) const {
        return kind == other.kind && values == other.values && name == other.name;
    }
};

// The address of a kind of command ("/colortracker/keep").
const char* controlAddressOf(ControlCommand::Kind kind);

// Why a command that passed its rule cannot be applied now (empty: it can).
using ControlCheck = std::function<std::string(const ControlCommand&)>;

// What one datagram held: all its commands, in order, when every message
// passed; else no command and the reason of each message that did not (or
// the one reason the datagram is no OSC).
struct ControlDatagram {
    std::vector<ControlCommand> commands;
    std::vector<std::string> ignored;
};

// Decodes one datagram (an OSC message or bundle, bundles nested at most
// four deep); each command that passes its rule then passes `check`, if set.
ControlDatagram decodeControlDatagram(const unsigned char* data, size_t size, const ControlCheck& check = {});

class OscControlInput : private ofLoopWaitSource {
public:
    // Seconds on a monotonic clock, for the pace of the log; tests give their own.
    using Clock = std::function<double()>;
    static constexpr int maxDatagramsPerPass = 64;
    static constexpr double summarySeconds = 10;

    explicit OscControlInput(Clock clock = ofSteadySeconds);
    ~OscControlInput() override;
    OscControlInput(const OscControlInput&) = delete;
    OscControlInput& operator=(const OscControlInput&) = delete;

    // Opens the sockets for a listen value ([HOST:]PORT); empty takes no
    // control and succeeds. Logs one line: where it listens, or why not.
    ofResult<void> open(const std::string& listen);
    bool isOpen() const { return !sockets_.empty(); }
    // What the run loop waits on for control messages: the sockets while
    // open, nothing otherwise. The owner adds it to its run loop (ofEventLoop).
    ofLoopWaitSource& waitSource() { return *this; }
    // The addresses listened on, numerically: "127.0.0.1 port 9000, ::1 port 9000".
    const std::string& description() const { return description_; }

    // Reads what came since the last call and returns the commands in the
    // order they came (valid until the next call); logs what it ignored.
    const std::vector<ControlCommand>& poll();
    // Logs a command that the tracker cannot apply now, with the reason, as
    // a message ignored (at the same pace).
    void refuse(const std::string& reason);
    // What the tracker checks of each command before a datagram is applied.
    void setCheck(ControlCheck check) { check_ = std::move(check); }
    // Closes the sockets (at the end of the run: nothing more is read) and
    // logs the count of ignored messages not yet summed up, if any.
    void close();

private:
    bool broughtNews() const override { return !commands_.empty(); }
    bool nextWakeUp(ofWakeUp& wakeUp) const override;

    void readSocket(int fd, int& budget);
    void noteIgnored(const std::string& reason);
    void summarize(double now);

    Clock clock_;
    ControlCheck check_;
    std::vector<ofUniqueFd> sockets_;
    ofUniqueFd epoll_;
    std::string description_;
    std::vector<unsigned char> buffers_;
    std::vector<ControlCommand> commands_; // of this pass
    std::vector<std::string> ignored_;     // of this pass

    // The log's pace: the first ignored message in full, then a count every
    // summarySeconds with the last one's reason.
    ofLogThrottle ignoredLog_;
    std::string lastIgnored_;
};
