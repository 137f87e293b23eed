// BlobSender: hands the tracked blob to other programs, as OSC over UDP.
// Layer: the tracker's OSC output and control input (src/osc/).
//
// After every processed frame, each destination of TRACKER_OSC gets two OSC
// bundles with an immediate time tag:
//  1. TUIO 1.1, profile 2Dcur: "source", "alive" (the session id while there
//     is a blob), "set" (session id, x, y, velocity X, Y, acceleration m)
//     when there is a blob, and "fseq";
//  2. /colortracker/blob (frame, x, y, area, left, top, width, height) or
//     /colortracker/lost (frame), then /colortracker/target (the six settings).
// Once a second the tracker has the figures of the last second sent as a
// bundle of their own, /colortracker/stats (TrackerStats); asked for its
// camera's controls, it has them sent as /colortracker/camera/control, one
// datagram each.
// At the end of the run, sendEnd() sends a last TUIO bundle with an empty
// "alive" and a /colortracker/lost, so that no client keeps a cursor of a
// tracker that has gone.
//
// Several trackers may feed one TUIO client at once, and a tracker may be
// restarted at any time. Clients modelled on the reference TUIO client keep
// one frame counter for all sources and drop a frame whose fseq is below the
// last one seen and within 100 of it; they tell sources apart by the name
// before '@'. So:
//  - fseq is the wall clock in milliseconds (modulo 2^31 - 1, plus 1): every
//    instance on the host, and a new run after an old one, send values that
//    only grow (a clock stepped back loses the client at most 100 ms);
//  - the source is "colortracker-PID@HOST": each running instance is a
//    source of its own, with its own cursor;
//  - a session id is the fseq of the frame where the blob appeared (one more
//    than the last id when that is not above it), so that ids of different
//    runs and instances do not collide.
// The /colortracker messages count frames from 1 within the run.
//
// Positions and sizes are normalized to 0..1 by the picture's size, origin at
// the top left of the mirrored picture; velocities are in those units per
// second of the frames' own times (the camera's buffer timestamps, the
// position in a video file), the acceleration is the change of speed per
// second. A blob that appears after a frame without one starts a new session.
// Velocity and acceleration are 0 on a session's first frame, and on a frame
// whose time is not after the one before it (two frames with one time, a
// clock stepped back): the values sent are always finite.
//
// Each bundle is encoded (OscCodec) into a buffer kept across frames, so
// that no frame allocates, and sent as one datagram through OscDestination,
// which never blocks. A destination that fails is reported once for the
// whole run of failures, and once more when it works again.
// Cost: two small bundles and one sendmmsg(2) call per destination and frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ofCameraControl.h"
#include "ofLogThrottle.h"
#include "oscAddresses.h"
#include "oscDestination.h"
#include "trackerColour.h"
#include "trackerStats.h"

// What one processed frame tells the receivers.
struct BlobReport {
    bool found = false;
    // Normalized by the picture's width and height (area by both).
    float x = 0, y = 0;
    float area = 0;
    float left = 0, top = 0, width = 0, height = 0;
    // Sent as /colortracker/target.
    TrackerColour colour;
};

class BlobSender {
public:
    // Milliseconds of the wall clock, for fseq and session ids.
    using WallClock = std::function<std::int64_t()>;
    static std::int64_t wallClockMilliseconds();
    // "colortracker-PID@HOST" of this process.
    static std::string ownSourceName();

    // The most destinations one value may name (after merging duplicates).
    static constexpr size_t maxDestinations = 16;
    // The most lines about unusable entries of one value; one more line
    // counts the rest.
    static constexpr int maxEntryErrorLines = 10;

    // Tests give their own source name, clock and name servers (OscResolver).
    explicit BlobSender(std::string sourceName = ownSourceName(), WallClock clock = wallClockMilliseconds,
                        std::string nameServers = "");

    // Sets up the destinations of a list (--osc, TRACKER_OSC or the config
    // file's osc, named by `origin` in the log); null or empty leaves
    // the output off. Entries naming the same host and port are one
    // destination; past maxDestinations the rest are left out, with one
    // line. A numeric host is ready at once; a name is resolved while the
    // tracker runs (see poll), its frames going nowhere meanwhile. Logs one
    // notice per destination once it is ready, and one error line per entry
    // that cannot be used, up to maxEntryErrorLines.
    void open(const char* destinations, const std::string& origin = "TRACKER_OSC");
    bool isOn() const { return !links_.empty(); }
    // Takes the name servers' answers; call at every pass of the run loop.
    void poll();
    // A name is still being resolved.
    bool isResolving() const { return resolver_.busy(); }
    // What the run loop waits on for the output: the name servers while a
    // name is resolved (OscResolver::waitSource).
    ofLoopWaitSource& waitSource() { return resolver_.waitSource(); }

    // Sends the bundles for one processed frame, taken at `frameSeconds`
    // (the frame's own time on any steadily increasing clock).
    void send(const BlobReport& report, double frameSeconds);
    // Sends the last bundles of the run: no cursor alive, the blob lost.
    // Once only; later calls do nothing until the next send.
    void sendEnd();
    // Sends /colortracker/stats (frames per second, the latency's median and
    // maximum in milliseconds, the frames skipped) as a bundle of its own.
    void sendStats(const TrackerFigures& figures);
    // Sends one /colortracker/camera/control (name, value, minimum, maximum,
    // step) for each control, each in a datagram of its own, in order.
    void sendCameraControls(const std::vector<ofCameraControl>& controls);

private:
    struct Link {
        OscDestination destination;
        OscEndpoint endpoint;
        bool ready = false;
        ofLogThrottle failures{}; // once a run of failures, until it works again
        int goodFramesSinceFailure = 0;
        double lastFailure = 0; // a frame's time
    };

    void encodeTuio(const BlobReport& report, float velocityX, float velocityY, float acceleration);
    void encodeTracker(const BlobReport& report);
    void encodeEnd();
    // The two bundles of a frame, to every destination.
    void deliverBundles(double frameSeconds);
    // `frameSeconds` paces the log of failures.
    void deliver(Link& link, const iovec* datagrams, unsigned count, double frameSeconds);
    void refuseEntry(const std::string& entry, const std::string& reason);
    void connectLink(size_t index, const OscResolver::Addresses& addresses);
    std::int32_t frameSequence() const;

    std::string source_;
    std::string origin_;
    WallClock clock_;
    OscResolver resolver_;
    std::vector<Link> links_;
    int entryErrors_ = 0;
    std::vector<unsigned char> tuioBytes_;
    std::vector<unsigned char> trackerBytes_;
    std::vector<unsigned char> statsBytes_;

    int frame_ = 0;
    std::int32_t fseq_ = 0;
    std::int32_t session_ = 0;
    bool tracking_ = false;
    bool ended_ = false;
    float lastX_ = 0, lastY_ = 0, lastSpeed_ = 0;
    double lastFrameSeconds_ = 0;
};
