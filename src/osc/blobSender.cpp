// BlobSender: see blobSender.h.
// Layer: the tracker's OSC output and control input (src/osc/).
#include "blobSender.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "oscAddresses.h"
#include "oscCodec.h"
#include "ofEscapedText.h"
#include "ofLog.h"

namespace {
// A sending destination counts as working again after this many frames in a
// row without an error and this long since the last one: a refusal (ICMP
// port unreachable) is reported by the send after the one refused, so a
// destination with nothing listening alternates between success and failure.
constexpr int goodFramesToRecover = 3;
constexpr double secondsToRecover = 1.0;

// The buffer starts zeroed and gethostname is told it is one byte shorter, so the name stays
// terminated even when it is cut off. A failure or an empty name gives "localhost".
std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}
} // namespace

void BlobSender::open(const char* destinations, const std::string& origin) {
    links_.clear();
    entryErrors_ = 0;
    origin_ = origin;
    if (destinations == nullptr || destinations[0] == '\0') return;

    size_t named = 0;
    for (const OscListEntry& entry : parseOscList(destinations)) {
        if (!entry.endpoint) {
            refuseEntry(entry.text, entry.endpoint.error().reason);
            continue;
        }
        const bool known = std::any_of(links_.begin(), links_.end(), [&](const Link& link) {
            return link.endpoint.host == entry.endpoint->host && link.endpoint.port == entry.endpoint->port;
        });
        // A repeated endpoint is skipped before it is counted, so it takes none of the
        // maxDestinations places.
        if (known) continue;
        // Counting goes on past the limit so that the line logged after the loop can tell the
        // total: with 18 different destinations, 16 are kept and 18 is reported.
        if (++named > maxDestinations) continue;
        links_.push_back(Link{OscDestination(ofEscapedText(entry.text)), *entry.endpoint});
    }
    // With 13 unusable entries, refuseEntry has logged ten of them and this line reports 3 more.
    if (entryErrors_ > maxEntryErrorLines) {
        ofLogf(OF_LOG_ERROR, "OSC: %d more entries of %s cannot be used", entryErrors_ - maxEntryErrorLines,
               origin_.c_str());
    }
    if (named > maxDestinations) {
        ofLogf(OF_LOG_ERROR, "OSC: %s names %zu destinations; only the first %zu are used", origin_.c_str(), named,
               maxDestinations);
    }
    if (links_.empty()) return;

    tuioBytes_.reserve(512);
    trackerBytes_.reserve(512);
    statsBytes_.reserve(64);
    // Handlers find their link by index: the list does not change from here on.
    for (size_t i = 0; i < links_.size(); i++) {
        resolver_.resolve(links_[i].endpoint.host, links_[i].endpoint.port,
                          [this, i](const OscResolver::Addresses& addresses) { connectLink(i, addresses); });
    }
}

void BlobSender::refuseEntry(const std::string& entry, const std::string& reason) {
    // The count rises before the limit is checked, so entries that get no line of their own still
    // reach the total that open() logs.
    if (++entryErrors_ > maxEntryErrorLines) return;
    ofLogf(OF_LOG_ERROR, "OSC: cannot use \"%s\" in %s: %s; the accepted forms are %s", ofEscapedText(entry).c_str(),
           origin_.c_str(), reason.c_str(), oscDestinationForms);
}

// A failed lookup and a failed connect become one result and are reported the same way. The link
// then stays in links_ with ready false: the other links keep their index, and deliver() passes
// over it.
void BlobSender::connectLink(size_t index, const OscResolver::Addresses& addresses) {
    Link& link = links_[index];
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

std::string BlobSender::ownSourceName() { return "colortracker-" + std::to_string(getpid()) + "@" + hostName(); }

BlobSender::BlobSender(std::string sourceName, WallClock clock, std::string nameServers)
    : source_(std::move(sourceName)), clock_(std::move(clock)), resolver_(std::move(nameServers)) {}

std::int32_t BlobSender::frameSequence() const {
    // 1 to 2^31 - 1: clients take fseq 0 and below for "no sequence".
    constexpr std::int64_t span = INT32_MAX;
    // The remainder of a negative clock is negative, so span is added and the remainder taken
    // again before the 1. A clock of 0 gives 1, span - 1 gives 2147483647, span gives 1 again, and
    // -1 gives 2147483647.
    return static_cast<std::int32_t>((clock_() % span + span) % span + 1);
}

void BlobSender::send(const BlobReport& report, double frameSeconds) {
    if (links_.empty()) return;
    frame_++;
    fseq_ = frameSequence();
    // A frame after sendEnd() opens the output again, so a later sendEnd() has something to end.
    ended_ = false;

    float velocityX = 0, velocityY = 0, acceleration = 0;
    // A blob that was absent in the last frame gets a new session. With a last id of 5000 and an
    // fseq of 5000 or less the id becomes 5001; after 2147483647 it goes back to 1.
    if (report.found && !tracking_) {
        // Ids grow within a run even if the clock stalls or steps back.
        session_ = fseq_ > session_ ? fseq_ : (session_ == INT32_MAX ? 1 : session_ + 1);
        lastSpeed_ = 0;
    } else if (report.found && frameSeconds > lastFrameSeconds_) {
        // Moving from (0.50, 0.50) to (0.53, 0.54) in 0.1 s gives velocities 0.3 and 0.4, so a
        // speed of 0.5; from a last speed of 0 the acceleration is 5.
        const double elapsed = frameSeconds - lastFrameSeconds_;
        velocityX = static_cast<float>((report.x - lastX_) / elapsed);
        velocityY = static_cast<float>((report.y - lastY_) / elapsed);
        const float speed = std::hypot(velocityX, velocityY);
        acceleration = static_cast<float>((speed - lastSpeed_) / elapsed);
        lastSpeed_ = speed;
    }
    // The last values are replaced only now, after the velocities were taken from them. This also
    // happens without a blob: the position kept then is never used, as the next blob starts a
    // session.
    tracking_ = report.found;
    lastX_ = report.x;
    lastY_ = report.y;
    lastFrameSeconds_ = frameSeconds;

    encodeTuio(report, velocityX, velocityY, acceleration);
    encodeTracker(report);
    deliverBundles(frameSeconds);
}

void BlobSender::sendStats(const TrackerFigures& figures) {
    if (links_.empty()) return;
    // The skipped frames are a long but the message carries 32 bits, so a larger count is sent as
    // 2147483647 instead of wrapping.
    OscBundleWriter(statsBytes_)
        .message("/colortracker/stats", ",fffi")
        .float32(static_cast<float>(figures.framesPerSecond))
        .float32(static_cast<float>(figures.latencyMedianMs))
        .float32(static_cast<float>(figures.latencyMaxMs))
        .int32(static_cast<std::int32_t>(std::min<long>(figures.skippedFrames, INT32_MAX)));
    const iovec bundle{statsBytes_.data(), statsBytes_.size()};
    // The figures have no frame time of their own; the last frame's time keeps the log of failures
    // on the same clock as the frames.
    for (Link& link : links_) deliver(link, &bundle, 1, lastFrameSeconds_);
}

void BlobSender::sendCameraControls(const std::vector<ofCameraControl>& controls) {
    if (links_.empty()) return;
    // One bundle a control, each its own datagram: a long list stays
    // within what any receiver reads at once.
    std::vector<std::vector<unsigned char>> bundles(controls.size());
    // Each entry points into the bytes of its bundle, so the bundles must stay alive and unchanged
    // until deliver() has run for the last link.
    std::vector<iovec> datagrams;
    for (size_t i = 0; i < controls.size(); i++) {
        const ofCameraControl& control = controls[i];
        OscBundleWriter(bundles[i])
            .message("/colortracker/camera/control", ",siiii")
            .string(control.name.c_str())
            .int32(control.value)
            .int32(control.minimum)
            .int32(control.maximum)
            .int32(control.step);
        datagrams.push_back({bundles[i].data(), bundles[i].size()});
    }
    for (Link& link : links_)
        deliver(link, datagrams.data(), static_cast<unsigned>(datagrams.size()), lastFrameSeconds_);
}

// The frame number is not advanced, so /colortracker/lost repeats that of the last frame, while
// fseq is read anew from the clock. Clearing tracking_ makes a blob in a later send() start a new
// session.
void BlobSender::sendEnd() {
    if (links_.empty() || ended_) return;
    ended_ = true;
    tracking_ = false;
    fseq_ = frameSequence();
    encodeEnd();
    deliverBundles(lastFrameSeconds_);
}

void BlobSender::deliverBundles(double frameSeconds) {
    // The entries only point at the two buffers, so both must be encoded before this call.
    const iovec bundles[] = {{tuioBytes_.data(), tuioBytes_.size()}, {trackerBytes_.data(), trackerBytes_.size()}};
    for (Link& link : links_) deliver(link, bundles, 2, frameSeconds);
}

// The type tags of each message must match the arguments that follow in number, kind and order;
// those of "set" run over two statements. The velocities and the acceleration are ignored when
// there is no blob.
void BlobSender::encodeTuio(const BlobReport& report, float velocityX, float velocityY, float acceleration) {
    constexpr const char* path = "/tuio/2Dcur";
    OscBundleWriter bundle(tuioBytes_);
    bundle.message(path, ",ss").string("source").string(source_.c_str());
    if (report.found) {
        bundle.message(path, ",si").string("alive").int32(session_);
        bundle.message(path, ",sifffff").string("set").int32(session_).float32(report.x).float32(report.y);
        bundle.float32(velocityX).float32(velocityY).float32(acceleration);
    } else {
        bundle.message(path, ",s").string("alive");
    }
    bundle.message(path, ",si").string("fseq").int32(fseq_);
}

void BlobSender::encodeEnd() {
    // A default report has found false, which gives the empty "alive".
    encodeTuio(BlobReport{}, 0, 0, 0);
    OscBundleWriter(trackerBytes_).message("/colortracker/lost", ",i").int32(frame_);
}

void BlobSender::encodeTracker(const BlobReport& report) {
    OscBundleWriter bundle(trackerBytes_);
    if (report.found) {
        bundle.message("/colortracker/blob", ",ifffffff").int32(frame_).float32(report.x).float32(report.y);
        bundle.float32(report.area).float32(report.left).float32(report.top).float32(report.width);
        bundle.float32(report.height);
    } else {
        bundle.message("/colortracker/lost", ",i").int32(frame_);
    }
    bundle.message("/colortracker/target", ",iiiiii");
    // The order of trackerSettings is the order of the arguments, and its size must match the six
    // tags above.
    for (TrackerSetting setting : trackerSettings) bundle.int32(report.colour[setting]);
}

// Returns early for a link whose name is unresolved or that could not be connected, and for an
// empty list of datagrams, such as a camera without controls.
void BlobSender::deliver(Link& link, const iovec* datagrams, unsigned count, double frameSeconds) {
    if (!link.ready || count == 0) return;
    const int error = link.destination.send(datagrams, count);

    if (error != 0) {
        if (link.failures.occurs(frameSeconds)) {
            ofLogf(OF_LOG_WARNING, "OSC: cannot send to %s (%s): %s; trying again with every frame",
                   link.destination.entry().c_str(), link.destination.address().c_str(), std::strerror(-error));
        }
        // Every failure starts the wait again, so a destination that alternates between success
        // and failure never gets past one good send and is not reported as working.
        link.goodFramesSinceFailure = 0;
        link.lastFailure = frameSeconds;
        return;
    }
    if (!link.failures.inRun()) return;
    link.goodFramesSinceFailure++;
    // After a failure at 2.0 s, three good sends by 2.1 s are not enough: the notice waits for a
    // send at 3.0 s or later. The count is of deliver() calls, so statistics and camera controls
    // add to it too. end() stands last so that it is called only once both conditions hold.
    if (link.goodFramesSinceFailure >= goodFramesToRecover && frameSeconds - link.lastFailure >= secondsToRecover &&
        link.failures.end()) {
        ofLogf(OF_LOG_WARNING, "OSC: sending to %s works again", link.destination.entry().c_str());
    }
}
