// BlobSender: see BlobSender.h.
// Layer: the tracker (src/).
#include "BlobSender.h"

#include <lo/lo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "ofLog.h"

namespace {
// A sending destination counts as working again after this many frames in a
// row without an error and this long since the last one: a refusal (ICMP
// port unreachable) is reported by the send after the one refused, so a
// destination with nothing listening alternates between success and failure.
constexpr int goodFramesToRecover = 3;
constexpr double secondsToRecover = 1.0;

// Frees the bundle together with the messages added to it, so code that has added a message must
// not free it as well.
struct BundleFree {
    void operator()(lo_bundle bundle) const { lo_bundle_free_recursive(bundle); }
};
using Bundle = std::unique_ptr<std::remove_pointer_t<lo_bundle>, BundleFree>;

// OSC's "immediately" ({0, 1}); liblo's LO_TT_IMMEDIATE is a C compound
// literal, which clang rejects in C++ under -Wpedantic.
Bundle newBundle() {
    lo_timetag immediately;
    immediately.sec = 0;
    immediately.frac = 1;
    return Bundle(lo_bundle_new(immediately));
}

void add(const Bundle& bundle, const char* path, lo_message message) {
    lo_bundle_add_message(bundle.get(), path, message);
}

lo_message tuioCommand(const char* command) {
    lo_message message = lo_message_new();
    lo_message_add_string(message, command);
    return message;
}

void addFloats(lo_message message, std::initializer_list<float> values) {
    for (float value : values) lo_message_add_float(message, value);
}

// Encodes the bundle into `bytes`, which only grows, so that the buffer is
// allocated once for a run.
void encode(const Bundle& bundle, std::vector<unsigned char>& bytes) {
    // The length is needed first because liblo writes straight into the vector. A bundle of 600
    // bytes meeting a capacity of 512 reserves 1200, which leaves room for later ones to vary
    // without another allocation.
    size_t size = lo_bundle_length(bundle.get());
    if (bytes.capacity() < size) bytes.reserve(size * 2);
    bytes.resize(size);
    lo_bundle_serialise(bundle.get(), bytes.data(), &size);
    bytes.resize(size);
}

std::string hostName() {
    // The array is zeroed and gethostname gets one byte less than its size, so the name is
    // terminated even when it is cut short. An error or an empty name gives "localhost".
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // Text made only of blanks ends here, since substr would throw on npos. Otherwise both ends
    // are found: "  9000 " has first 2 and last 5, so 4 characters are kept.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
} // namespace

// Starts from an empty list, parses the comma-separated entries into links, and then asks for each
// host's addresses. A link sends nothing until connectLink has marked it ready.
void BlobSender::open(const char* destinations) {
    links_.clear();
    entryErrors_ = 0;
    if (destinations == nullptr || destinations[0] == '\0') return;

    const std::string value = destinations;
    size_t named = 0;
    size_t start = 0;
    while (start <= value.size()) {
        // Without a further comma the entry runs to the end of the text, and `start` then becomes
        // size + 1, which ends the loop. After a trailing comma `start` equals the size, so one
        // last empty entry is still parsed.
        const size_t comma = std::min(value.find(',', start), value.size());
        const std::string entry = trimmed(value.substr(start, comma - start));
        start = comma + 1;

        std::string reason;
        const std::optional<OscEndpoint> endpoint = parseOscEndpoint(entry, reason);
        if (!endpoint) {
            refuseEntry(entry, reason);
            continue;
        }
        // Compares the parsed host and port, not the text, so two spellings of one endpoint that
        // parse alike get one link. Otherwise the receiver would get each bundle twice.
        const bool known = std::any_of(links_.begin(), links_.end(), [&](const Link& link) {
            return link.endpoint.host == endpoint->host && link.endpoint.port == endpoint->port;
        });
        if (known) continue;
        // Goes on counting past the limit without adding links, so that the line after the loop
        // can tell how many were named.
        if (++named > maxDestinations) continue;
        links_.push_back(Link{OscDestination(entry), *endpoint});
    }
    if (entryErrors_ > maxEntryErrorLines) {
        ofLogf(OF_LOG_ERROR, "OSC: %d more entries of TRACKER_OSC cannot be used", entryErrors_ - maxEntryErrorLines);
    }
    if (named > maxDestinations) {
        ofLogf(OF_LOG_ERROR, "OSC: TRACKER_OSC names %zu destinations; only the first %zu are used", named,
               maxDestinations);
    }
    if (links_.empty()) return;

    tuioBytes_.reserve(512);
    trackerBytes_.reserve(512);
    // Handlers find their link by index: the list does not change from here on.
    for (size_t i = 0; i < links_.size(); i++) {
        // The handler captures `this` and an index, so the sender must stay where it is in memory
        // while a lookup is pending.
        resolver_.resolve(links_[i].endpoint.host, links_[i].endpoint.port,
                          [this, i](const OscResolver::Addresses& addresses) { connectLink(i, addresses); });
    }
}

// Shared by entries that do not parse and by hosts that cannot be resolved or connected. Every
// refusal is counted, but only the first maxEntryErrorLines are logged.
void BlobSender::refuseEntry(const std::string& entry, const std::string& reason) {
    if (++entryErrors_ > maxEntryErrorLines) return;
    ofLogf(OF_LOG_ERROR, "OSC: cannot use \"%s\" in TRACKER_OSC: %s; the accepted forms are %s", entry.c_str(),
           reason.c_str(), oscEntryForms);
}

void BlobSender::connectLink(size_t index, const OscResolver::Addresses& addresses) {
    Link& link = links_[index];
    // A failed lookup is turned into the same result type as a failed connect, so both take the
    // one error path below. The link then stays in the list but not ready, and deliver skips it.
    ofResult<void> connected = addresses ? link.destination.connect(*addresses) : ofResult<void>(addresses.error());
    if (!connected) {
        refuseEntry(link.destination.entry(), connected.error().reason);
        return;
    }
    link.ready = true;
    ofLogf(OF_LOG_WARNING, "OSC: sending the blob as TUIO and /colortracker messages to %s (%s)",
           link.destination.entry().c_str(), link.destination.address().c_str());
}

void BlobSender::poll() { resolver_.process(); }

std::int64_t BlobSender::wallClockMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The process id keeps two trackers on one host apart, as in "colortracker-4242@studio" for
// process 4242.
std::string BlobSender::ownSourceName() { return "colortracker-" + std::to_string(getpid()) + "@" + hostName(); }

BlobSender::BlobSender(std::string sourceName, WallClock clock, std::string nameServers)
    : source_(std::move(sourceName)), clock_(std::move(clock)), resolver_(std::move(nameServers)) {}

std::int32_t BlobSender::frameSequence() const {
    // 1 to 2^31 - 1: clients take fseq 0 and below for "no sequence".
    constexpr std::int64_t span = INT32_MAX;
    // Adding span before the second remainder keeps a clock before 1970 in range: -1 gives span -
    // 1 and then INT32_MAX, while 0 gives 1. After INT32_MAX the numbers start again at 1.
    return static_cast<std::int32_t>((clock_() % span + span) % span + 1);
}

// Works out the motion since the last frame, encodes both bundles once, and hands the same bytes
// to each link. With no links the frame counter stands still too.
void BlobSender::send(const BlobReport& report, double frameSeconds) {
    if (links_.empty()) return;
    frame_++;
    fseq_ = frameSequence();
    ended_ = false;

    float velocityX = 0, velocityY = 0, acceleration = 0;
    if (report.found && !tracking_) {
        // Ids grow within a run even if the clock stalls or steps back.
        session_ = fseq_ > session_ ? fseq_ : (session_ == INT32_MAX ? 1 : session_ + 1);
        lastSpeed_ = 0;
    } else if (report.found && frameSeconds > lastFrameSeconds_) {
        const double elapsed = frameSeconds - lastFrameSeconds_;
        velocityX = static_cast<float>((report.x - lastX_) / elapsed);
        velocityY = static_cast<float>((report.y - lastY_) / elapsed);
        const float speed = std::hypot(velocityX, velocityY);
        // The change of speed, not of direction, and negative when the blob slows down. Moving x
        // by 0.03 in 0.1 s is a speed of 0.3; after a speed of 0.1 the acceleration is 2.
        acceleration = static_cast<float>((speed - lastSpeed_) / elapsed);
        lastSpeed_ = speed;
    }
    tracking_ = report.found;
    lastX_ = report.x;
    lastY_ = report.y;
    lastFrameSeconds_ = frameSeconds;

    encodeTuio(report, velocityX, velocityY, acceleration);
    encodeTracker(report);
    for (Link& link : links_) deliver(link, frameSeconds);
}

// Tells receivers that the blob is gone when no further frame follows. A second call does nothing
// until send clears ended_, and clearing tracking_ makes the next blob start a new session.
void BlobSender::sendEnd() {
    if (links_.empty() || ended_) return;
    ended_ = true;
    tracking_ = false;
    fseq_ = frameSequence();
    encodeEnd();
    for (Link& link : links_) deliver(link, lastFrameSeconds_);
}

void BlobSender::encodeTuio(const BlobReport& report, float velocityX, float velocityY, float acceleration) {
    const Bundle bundle = newBundle();
    constexpr const char* path = "/tuio/2Dcur";

    lo_message source = tuioCommand("source");
    lo_message_add_string(source, source_.c_str());
    add(bundle, path, source);

    // Without a blob this goes out with no ids, which is how a TUIO client learns that the cursor
    // has gone.
    lo_message alive = tuioCommand("alive");
    if (report.found) lo_message_add_int32(alive, session_);
    add(bundle, path, alive);

    if (report.found) {
        lo_message set = tuioCommand("set");
        lo_message_add_int32(set, session_);
        addFloats(set, {report.x, report.y, velocityX, velocityY, acceleration});
        add(bundle, path, set);
    }

    lo_message sequence = tuioCommand("fseq");
    lo_message_add_int32(sequence, fseq_);
    add(bundle, path, sequence);

    encode(bundle, tuioBytes_);
}

void BlobSender::encodeEnd() {
    // A default report has found false, so this bundle holds the source, an empty alive list and
    // the fseq that sendEnd has just set.
    encodeTuio(BlobReport{}, 0, 0, 0);
    const Bundle bundle = newBundle();
    lo_message lost = lo_message_new();
    lo_message_add_int32(lost, frame_);
    add(bundle, "/colortracker/lost", lost);
    encode(bundle, trackerBytes_);
}

void BlobSender::encodeTracker(const BlobReport& report) {
    const Bundle bundle = newBundle();

    // Both outcomes begin with the frame number, so one message serves either path: the seven
    // floats are added only for a blob.
    lo_message blob = lo_message_new();
    lo_message_add_int32(blob, frame_);
    if (report.found) {
        addFloats(blob, {report.x, report.y, report.area, report.left, report.top, report.width, report.height});
        add(bundle, "/colortracker/blob", blob);
    } else {
        add(bundle, "/colortracker/lost", blob);
    }

    lo_message target = lo_message_new();
    for (int value : report.target) lo_message_add_int32(target, value);
    add(bundle, "/colortracker/target", target);

    encode(bundle, trackerBytes_);
}

// Sends both bundles to one link and tracks its run of failures, so that a lasting fault is logged
// once and not with every frame.
void BlobSender::deliver(Link& link, double frameSeconds) {
    if (!link.ready) return;
    const iovec bundles[] = {{tuioBytes_.data(), tuioBytes_.size()}, {trackerBytes_.data(), trackerBytes_.size()}};
    const int error = link.destination.send(bundles, 2);

    if (error != 0) {
        if (!link.failing) {
            ofLogf(OF_LOG_WARNING, "OSC: cannot send to %s (%s): %s; trying again with every frame",
                   link.destination.entry().c_str(), link.destination.address().c_str(), std::strerror(-error));
        }
        link.failing = true;
        link.goodFramesSinceFailure = 0;
        link.lastFailure = frameSeconds;
        return;
    }
    if (!link.failing) return;
    link.goodFramesSinceFailure++;
    // Both conditions must hold. At 30 frames a second with the last error at 10.0 s, the third
    // good frame comes at 10.1 s, but the link counts as working only from 11.0 s. Any error in
    // between starts both again.
    if (link.goodFramesSinceFailure >= goodFramesToRecover && frameSeconds - link.lastFailure >= secondsToRecover) {
        link.failing = false;
        ofLogf(OF_LOG_WARNING, "OSC: sending to %s works again", link.destination.entry().c_str());
    }
}
