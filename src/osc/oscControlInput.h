// OscControlInput: takes control of the tracker over OSC. UDP sockets on the
// listen address ([HOST:]PORT), read without blocking; each datagram, an OSC
// message or a bundle of them, is decoded by liblo and checked, and what
// passes becomes a ControlCommand that the tracker applies between frames,
// as it would a key or a click.
// Layer: the tracker's OSC output and control input (src/osc/).
//
// Messages (each number an OSC int32, int64, float or double; floats are
// rounded to the nearest whole number where one is expected):
//   /colortracker/set/target  hue 0-180, saturation 0-255, brightness 0-255
//   /colortracker/set/widths  half-widths: hue 0-180, saturation and
//                             brightness 0-100
//   /colortracker/set/view    1-4, as the keys 1 to 4
//   /colortracker/pick        x, y from 0 to 1 of the shown picture (origin
//                             top left), as a click there
//   /colortracker/set/huewrap 1 wraps the hue window around the hue circle,
//                             0 keeps it a plain interval
//   /colortracker/set/orientation  a string: mirror, none, flip or
//                             rotate180 (trackerOrientation)
//   /colortracker/keep        no arguments, as Enter
// Anything else (an unknown address, a wrong type, too few or too many
// arguments, a value out of range, a datagram that is no OSC) is ignored as
// a whole message. The first ignored message is logged at once with its
// reason; further ones are counted and summed up in one line at most every
// ten seconds, so a flood gives a few lines, not one per datagram.
//
// A bare PORT listens on the loopback only: 127.0.0.1, and ::1 where this
// machine has it. HOST:PORT or [IPV6]:PORT listens on that numeric address
// (0.0.0.0 or [::] for every interface). The sockets sit behind one epoll
// descriptor that wakes the run loop (ofLoopWait).
// Cost: one recvmmsg per socket and pass when nothing came;
// at most 64 datagrams are read in one pass, so a flood cannot hold up the
// frames (the kernel drops what its buffer cannot hold).
#pragma once

#include <sys/socket.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ofLoopWait.h"
#include "ofResult.h"

struct ControlCommand {
    enum class Kind { target, widths, view, pick, hueWrap, orientation, keep };
    Kind kind = Kind::keep;
    // target, widths: three whole numbers; view: values[0] (1-4); pick: x, y;
    // hueWrap: values[0] (0 or 1); orientation: values[0], an ofxCvOrientation.
    std::array<double, 3> values{};

    bool operator==(const ControlCommand& other) const { return kind == other.kind && values == other.values; }
};

// What one datagram held: the commands that passed, in order, and the reason
// of each message that did not.
struct ControlDatagram {
    std::vector<ControlCommand> commands;
    std::vector<std::string> ignored;
};

// Decodes one datagram (an OSC message or bundle, bundles nested at most
// four deep), appending to `result`. `data` is left as it was.
void decodeControlDatagram(unsigned char* data, size_t size, ControlDatagram& result);

// Where control messages are taken: numeric hosts with one port, each
// parsed once into the socket address to bind.
struct ListenAddress {
    struct Host {
        std::string text; // numeric, as written: for the log
        sockaddr_storage socketAddress{};
        socklen_t length = 0;
    };
    std::vector<Host> hosts; // the first must work; later ones where present
    int port = 0;
};
ofResult<ListenAddress> parseListenAddress(const std::string& text);
// Why a listen value cannot be used, with the accepted forms; empty when it
// can (and for empty text).
std::string listenProblem(const std::string& address);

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
    // The addresses listened on, numerically: "127.0.0.1 port 9000, ::1 port 9000".
    const std::string& description() const { return description_; }

    // Reads what came since the last call and returns the commands in the
    // order they came (valid until the next call); logs what it ignored.
    const std::vector<ControlCommand>& poll();

private:
    bool broughtNews() const override { return !datagram_.commands.empty(); }
    bool nextWakeUp(ofWakeUp& wakeUp) const override;

    void close();
    void readSocket(int fd, int& budget);
    void noteIgnored(const std::string& reason);
    void summarize(double now);

    Clock clock_;
    std::vector<int> sockets_;
    int epoll_ = -1;
    std::string description_;
    std::vector<unsigned char> buffers_;
    ControlDatagram datagram_;

    // The log's pace: a window opens with a logged problem; what comes within
    // it is counted and told when it ends.
    bool windowOpen_ = false;
    double windowStart_ = 0;
    long ignoredInWindow_ = 0;
    std::string lastIgnored_;
};
