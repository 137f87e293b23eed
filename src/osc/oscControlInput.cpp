// OscControlInput: see oscControlInput.h.
// Layer: the tracker's OSC output and control input (src/osc/).
#include "oscControlInput.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "ofEscapedText.h"
#include "ofLog.h"
#include "ofStopRequest.h"
#include "oscAddresses.h"
#include "oscCodec.h"
#include "oscDestination.h"
#include "trackerColour.h"
#include "trackerOrientation.h"

namespace {
// Receives control datagrams over UDP and turns them into ControlCommand values. open() binds the
// sockets and puts them behind one epoll descriptor, which nextWakeUp() hands out to wait on.
// poll() then drains them through readSocket() and decodeControlDatagram(), where commandOf()
// holds each message against the `rules` table. Commands and reasons for refusal gather in
// commands_ and ignored_, which the next poll() clears; the reasons reach the log through
// noteIgnored(), which limits how often. close() undoes open(), and open() begins with it, so the
// input can be reopened.
constexpr size_t datagramBytes = 1536; // longer ones are cut, then ignored
constexpr int batch = 16;
constexpr int maxBundleDepth = 4;

// The index of `text` among `names`, or nothing.
std::optional<double> indexOf(const std::array<const char*, 4>& names, std::string_view text) {
    // The match is exact, case included. The index is returned as a double because it goes into
    // the command's values.
    for (std::size_t i = 0; i < names.size(); i++)
        if (text == names[i]) return static_cast<double>(i);
    return std::nullopt;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string range(const char* name, int high) { return std::string(name) + " 0-" + std::to_string(high); }

// One accepted message: an optional leading name, then up to three numbers. `low` and `high` are
// indexed by number and not by argument, so for "/colortracker/camera/set" the second argument is
// held against low[0] and high[0].
struct Rule {
    const char* address;
    ControlCommand::Kind kind;
    // Counts all arguments, the name included.
    size_t count;
    bool whole; // rounded to whole numbers
    std::array<double, 3> low, high;
    // Follows "takes" in the log line that refuses a message.
    std::string ranges;
    // The first argument is a name (an OSC string), the numbers follow it.
    bool named = false;
    // Set when the name must be one of these: its index is the command's
    // values[0], and command.name stays empty.
    const std::array<const char*, 4>* names = nullptr;
};

// The rule of a message that sets three of the tracker's settings, hue,
// saturation and brightness, each within its limit.
Rule settingsRule(const char* address, ControlCommand::Kind kind, const TrackerSettingTriple& settings) {
    static const char* const names[] = {"hue", "saturation", "brightness"};
    Rule rule{address, kind, settings.size(), true, {0, 0, 0}, {0, 0, 0}, ""};
    // The limit checked and the limit printed come from one call, so they cannot differ. A limit
    // of 255 for the second setting adds ", saturation 0-255".
    for (size_t i = 0; i < settings.size(); i++) {
        const int high = trackerSettingLimit(settings[i]);
        rule.high[i] = high;
        rule.ranges += (i == 0 ? "" : ", ") + range(names[i], high);
    }
    return rule;
}

// Each address and each kind appears once, which both searches through the table rely on. A
// message of the same shape needs only a new row here; commandOf() has no code for single
// addresses.
const Rule rules[] = {
    settingsRule("/colortracker/set/target", ControlCommand::Kind::target, trackerTargetSettings),
    settingsRule("/colortracker/set/widths", ControlCommand::Kind::widths, trackerWidthSettings),
    {"/colortracker/set/view", ControlCommand::Kind::view, 1, true, {1, 0, 0}, {4, 0, 0}, "a view 1-4"},
    {"/colortracker/pick", ControlCommand::Kind::pick, 2, false, {0, 0, 0}, {1, 1, 0}, "x and y 0-1"},
    {"/colortracker/set/huewrap", ControlCommand::Kind::hueWrap, 1, true, {0, 0, 0}, {1, 0, 0}, "0 or 1"},
    {"/colortracker/set/orientation", ControlCommand::Kind::orientation, 1, true, {0, 0, 0}, {0, 0, 0},
     trackerOrientationChoices, true, &trackerOrientationNames},
    {"/colortracker/keep", ControlCommand::Kind::keep, 0, true, {0, 0, 0}, {0, 0, 0}, "no arguments"},
    // The camera's settings: a control's range is the camera's, checked by the tracker.
    {"/colortracker/camera/lock", ControlCommand::Kind::cameraLock, 0, true, {0, 0, 0}, {0, 0, 0}, "no arguments"},
    {"/colortracker/camera/unlock", ControlCommand::Kind::cameraUnlock, 0, true, {0, 0, 0}, {0, 0, 0}, "no arguments"},
    {"/colortracker/camera/set",
     ControlCommand::Kind::cameraSet,
     2,
     true,
     {INT32_MIN, 0, 0},
     {INT32_MAX, 0, 0},
     "a control's name and a whole number",
     true},
    {"/colortracker/camera/list", ControlCommand::Kind::cameraList, 0, true, {0, 0, 0}, {0, 0, 0}, "no arguments"},
};

} // namespace

const char* controlAddressOf(ControlCommand::Kind kind) {
    // The way back from a kind to its address. The result is a string literal, or empty text for a
    // kind without a row.
    for (const Rule& rule : rules)
        if (rule.kind == kind) return rule.address;
    return "";
}

namespace {
// One message's command, or the reason it is ignored.
ofResult<ControlCommand> commandOf(const OscMessage& message) {
    const Rule* rule = nullptr;
    for (const Rule& candidate : rules)
        if (message.address == candidate.address) rule = &candidate;
    if (rule == nullptr) return ofError{ofEscapedText(message.address) + ": unknown address"};
    const size_t count = message.arguments.size();
    const std::string wanted = std::string(rule->address) + " takes " + rule->ranges;
    // Must come before any argument is read: once the count equals the row's, arguments[0] exists
    // for a named rule and the indexes into `low` and `high` stay within what the row describes.
    if (count != rule->count)
        return ofError{wanted + ", not " + std::to_string(count) + " argument" + (count == 1 ? "" : "s")};
    ControlCommand command;
    command.kind = rule->kind;
    // Arguments are numbered from 1 in the log. The type can be printed as it is, since the codec
    // refuses a message with a type letter outside its own list.
    const auto wrongType = [&](size_t i) {
        return ofError{wanted + "; argument " + std::to_string(i + 1) + " is of type '" +
                       message.arguments[i].type + "'"};
    };
    const size_t first = rule->named ? 1 : 0;
    if (rule->named) {
        const std::optional<std::string_view> name = message.arguments[0].text();
        if (!name) return wrongType(0);
        if (rule->names != nullptr) {
            // The text is not repeated in the log: it came from anyone.
            const std::optional<double> index = indexOf(*rule->names, *name);
            if (!index) return ofError{wanted + "; argument 1 is not one of them"};
            // The numbers below are stored from values[0] too, so a row with a list of names has
            // to take the name alone, as the orientation row does.
            command.values[0] = *index;
        } else {
            // Copied, because the view points into the receive buffer, which later datagrams
            // overwrite.
            command.name = std::string(*name);
        }
    }
    for (size_t i = first; i < count; i++) {
        const std::optional<double> value = message.arguments[i].number();
        if (!value) return wrongType(i);
        // Rounded before the range test: for a view, 4.4 becomes 4 and is taken, while 4.5 becomes
        // 5 and is refused. The log line shows the number as it was sent.
        const double taken = rule->whole ? std::round(*value) : *value;
        // NaN fails both comparisons' negation: it is out of range too.
        if (!(taken >= rule->low[i - first] && taken <= rule->high[i - first]))
            return ofError{wanted + "; argument " + std::to_string(i + 1) + " is " + number(*value)};
        command.values[i - first] = taken;
    }
    return command;
}

// A bound non-blocking UDP socket into `bound`: 0, or -errno.
int bindSocket(const ListenAddress::Host& host, ofUniqueFd& bound) {
    // Held locally until bind() has succeeded, so a failure closes the socket and leaves `bound`
    // as it was. The return value is computed before that close, which therefore cannot change the
    // errno reported.
    ofUniqueFd fd(socket(host.socketAddress.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!fd.isValid()) return -errno;
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&host.socketAddress), host.length) != 0) return -errno;
    bound = std::move(fd);
    return 0;
}
} // namespace

ControlDatagram decodeControlDatagram(const unsigned char* data, size_t size, const ControlCheck& check) {
    ControlDatagram result;
    const ofResult<std::vector<OscMessage>> messages = readOscDatagram(data, size, maxBundleDepth);
    if (!messages) {
        result.ignored.push_back(messages.error().reason);
        return result;
    }
    // The tracker's check may ask the camera: not for a datagram already refused.
    for (const OscMessage& message : *messages) {
        // The loop goes on after a refusal, so that every faulty message gets its reason. If the
        // second of three messages is bad, the first has been checked, the third is only decoded,
        // and no command is returned.
        ofResult<ControlCommand> command = commandOf(message);
        if (!command) {
            result.ignored.push_back(command.error().reason);
        } else if (std::string problem = check && result.ignored.empty() ? check(*command) : std::string();
                   !problem.empty()) {
            result.ignored.push_back(problem);
        } else {
            result.commands.push_back(std::move(*command));
        }
    }
    // All or nothing: a bundle is one change.
    if (!result.ignored.empty()) result.commands.clear();
    return result;
}

OscControlInput::OscControlInput(Clock clock) : clock_(std::move(clock)), ignoredLog_(summarySeconds) {}

OscControlInput::~OscControlInput() { close(); }

void OscControlInput::close() {
    // Reports what was counted but not yet logged, before the sockets go. The destructor comes
    // through here as well, so the last count is not lost.
    if (const long count = ignoredLog_.finish(); count > 0)
        ofLogf(OF_LOG_WARNING, "OSC: ignored %ld more control messages before the end; the last: %s", count,
               lastIgnored_.c_str());
    sockets_.clear();
    epoll_.reset();
    description_.clear();
}

// Empty text means no control input: whatever was open is closed and the call succeeds. On failure
// everything opened so far is closed again, so the input is never left half open.
ofResult<void> OscControlInput::open(const std::string& listen) {
    // The old sockets go first; otherwise reopening on the same port would find it taken by this
    // object.
    close();
    if (listen.empty()) return {};
    const ofResult<ListenAddress> address = parseListenAddress(listen);
    ofResult<void> result;
    bool everyHost = false; // a socket on 0.0.0.0 or [::]
    if (!address) {
        result = address.error();
    } else {
        // Only the first host is required. When a later one fails, the input still opens with the
        // sockets it has, and just an address already in use is logged.
        for (size_t i = 0; i < address->hosts.size(); i++) {
            const ListenAddress::Host& host = address->hosts[i];
            const std::string where = host.text + " port " + std::to_string(address->port);
            ofUniqueFd fd;
            const int error = bindSocket(host, fd);
            if (error == 0) {
                sockets_.push_back(std::move(fd));
                description_ += (description_.empty() ? "" : ", ") + where;
                everyHost = everyHost || host.everyInterface;
            } else if (i == 0) {
                result = ofError::fromCode("cannot listen on " + where, error);
                break;
            } else if (error == -EADDRINUSE) {
                // The other loopback address: a machine without it says
                // nothing, but a client that finds it taken would talk to
                // someone else while the tracker seems to listen.
                ofLogf(OF_LOG_ERROR,
                       "OSC: %s is taken by another program: a client that sends there (localhost may resolve to "
                       "%s first) reaches that program, not the tracker",
                       where.c_str(), host.text.c_str());
            }
        }
    }
    if (result) {
        epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
        for (const ofUniqueFd& fd : sockets_) {
            epoll_event event{};
            // Level-triggered: the descriptor stays readable while datagrams wait, so those that
            // one poll() leaves behind cause another wake-up.
            event.events = EPOLLIN;
            event.data.fd = fd.get();
            // Creation is tested here along with the adding. The loop runs at least once, because
            // a success so far means that the first host was bound.
            if (!epoll_.isValid() || epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd.get(), &event) != 0) {
                result = ofError::fromCode("cannot watch the sockets", -errno);
                break;
            }
        }
    }
    if (!result) {
        // Also closes the sockets bound before the failure. The reason is held in `result` and
        // outlasts this.
        close();
        ofLogf(OF_LOG_ERROR, "OSC: cannot take control messages on \"%s\": %s%s", ofEscapedText(listen).c_str(),
               result.error().reason.c_str(), listenFormsNote(address).c_str());
        return result;
    }
    // One slot of 1536 bytes for each of the 16 datagrams in a batch, 24576 bytes in all.
    // readSocket() depends on this size.
    buffers_.resize(batch * datagramBytes);
    ofLogf(OF_LOG_WARNING, "OSC: taking control messages on %s; %s", description_.c_str(),
           everyHost ? "every host that can reach this machine can now change the target"
                     : "anyone who can reach it can change the target");
    return result;
}

bool OscControlInput::nextWakeUp(ofWakeUp& wakeUp) const {
    // An epoll descriptor can itself be waited on, so one descriptor stands for both loopback
    // sockets.
    wakeUp.fd = epoll_.get();
    return true;
}

const std::vector<ControlCommand>& OscControlInput::poll() {
    commands_.clear();
    ignored_.clear();
    // The end has begun: what came is left to the sockets' close.
    if (!isOpen() || ofStopRequested()) return commands_;
    // Shared by the sockets, so a flood cannot hold up the pass without end. If the first socket
    // uses it up, the second waits for the next pass.
    int budget = maxDatagramsPerPass;
    for (const ofUniqueFd& fd : sockets_) readSocket(fd.get(), budget);
    for (const std::string& reason : ignored_) noteIgnored(reason);
    // noteIgnored() looks for a due summary only when another message is refused. This call also
    // brings out the summary of a burst that has stopped.
    if (ignoredLog_.inRun()) summarize(clock_());
    return commands_;
}

void OscControlInput::readSocket(int fd, int& budget) {
    mmsghdr headers[batch];
    iovec vectors[batch];
    while (budget > 0) {
        // A budget of 40 is read as batches of 16, 16 and 8.
        const int wanted = std::min(budget, batch);
        for (int i = 0; i < wanted; i++) {
            vectors[i] = {buffers_.data() + i * datagramBytes, datagramBytes};
            // Cleared for every batch, since the kernel writes lengths and flags into the headers.
            // No room is given for the sender's address, so the log lines cannot name it.
            headers[i] = {};
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int received = recvmmsg(fd, headers, static_cast<unsigned>(wanted), MSG_DONTWAIT, nullptr);
        if (received <= 0) return; // EAGAIN: nothing more; errors of ICMP kinds are no input
        budget -= received;
        for (int i = 0; i < received; i++) {
            // A cut datagram is dropped without decoding, but it has already counted against the
            // budget.
            if (headers[i].msg_hdr.msg_flags & MSG_TRUNC) {
                ignored_.push_back("a datagram longer than " + std::to_string(datagramBytes) + " bytes");
                continue;
            }
            ControlDatagram datagram =
                decodeControlDatagram(buffers_.data() + i * datagramBytes, headers[i].msg_len, check_);
            // Commands keep the order of arrival within a socket. A refused datagram adds none and
            // does not affect its neighbours.
            commands_.insert(commands_.end(), datagram.commands.begin(), datagram.commands.end());
            ignored_.insert(ignored_.end(), datagram.ignored.begin(), datagram.ignored.end());
        }
        // Fewer than asked for means the queue was empty, which saves a call that would only
        // return EAGAIN.
        if (received < wanted) return;
    }
}

// Lets a caller report a refusal of its own under the same limit on log lines.
void OscControlInput::refuse(const std::string& reason) { noteIgnored(reason); }

void OscControlInput::noteIgnored(const std::string& reason) {
    // A stop that came during the pass: the camera's calls gave up, which
    // is no fault of the message.
    if (ofStopRequested()) return;
    const double now = clock_();
    // Before occurs() and before lastIgnored_ changes, so that a summary now due quotes the last
    // message of its own period and not the new one.
    summarize(now);
    if (ignoredLog_.occurs(now))
        ofLogf(OF_LOG_WARNING, "OSC: ignored a control message: %s", reason.c_str());
    else
        lastIgnored_ = reason;
}

void OscControlInput::summarize(double now) {
    // The count covers only messages that were not logged singly, and a count of 0 logs nothing.
    if (const long count = ignoredLog_.summaryDue(now); count > 0) {
        ofLogf(OF_LOG_WARNING, "OSC: ignored %ld more control messages in %.0f s; the last: %s", count,
               ignoredLog_.windowSeconds(), lastIgnored_.c_str());
    }
}
