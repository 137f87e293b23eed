// BlobSender: hands the tracked blob to other programs, as OSC over UDP.
// Layer: the tracker (src/). Depends on: core (ofLog), OscDestination, liblo.
//
// After every processed frame, each destination of TRACKER_OSC gets two OSC
// bundles with an immediate time tag:
//  1. TUIO 1.1, profile 2Dcur: "source", "alive" (the session id while there
//     is a blob), "set" (session id, x, y, velocity X, Y, acceleration m)
//     when there is a blob, and "fseq" (the frame number);
//  2. /colortracker/blob (frame, x, y, area, left, top, width, height) or
//     /colortracker/lost (frame), then /colortracker/target (the six settings).
// Positions and sizes are normalized to 0..1 by the picture's size, origin at
// the top left of the mirrored picture; velocities are in those units per
// second, the acceleration is the change of speed per second. A blob that
// appears after a frame without one starts a new session; ids count from 1.
//
// Messages are built and encoded by liblo; each bundle is encoded into a
// buffer kept across frames and sent as one datagram through OscDestination,
// which never blocks. A destination that fails is reported once for the whole
// run of failures, and once more when it works again.
// Cost: two small bundles and two send(2) calls per destination and frame.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "OscDestination.h"

// What one processed frame tells the receivers.
struct BlobReport {
    bool found = false;
    // Normalized by the picture's width and height (area by both).
    float x = 0, y = 0;
    float area = 0;
    float left = 0, top = 0, width = 0, height = 0;
    // Target hue, saturation, brightness and their three half-widths.
    std::array<int, 6> target{};
};

class BlobSender {
public:
    // Sets up the destinations of a TRACKER_OSC value; null or empty leaves
    // the output off. Logs one notice per destination and one error line per
    // entry that cannot be used.
    void open(const char* destinations);
    bool isOn() const { return !links_.empty(); }

    // Sends the bundles for one processed frame, taken at `seconds` (any
    // steadily increasing clock).
    void send(const BlobReport& report, double seconds);

private:
    struct Link {
        OscDestination destination;
        bool failing = false;
        int goodFramesSinceFailure = 0;
        double lastFailure = 0;
    };

    void encodeTuio(const BlobReport& report, float velocityX, float velocityY, float acceleration);
    void encodeTracker(const BlobReport& report);
    void deliver(Link& link, double seconds);

    std::vector<Link> links_;
    std::string source_;
    std::vector<unsigned char> tuioBytes_;
    std::vector<unsigned char> trackerBytes_;

    int frame_ = 0;
    int session_ = 0;
    bool tracking_ = false;
    float lastX_ = 0, lastY_ = 0, lastSpeed_ = 0;
    double lastSeconds_ = 0;
};
