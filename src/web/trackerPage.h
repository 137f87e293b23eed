// trackerPage: the tracker's web page (--http): the live picture, the six
// settings, the views, Keep, Hold, a snapshot, the camera's controls and a
// status line, in any browser, with a window or headless. It reaches the
// tracker only through Tracker's public interface, the same calls the keys,
// the click and OSC make, so a change made in one shows at once in the others.
// Layer: the tracker's page (src/web/). Needs the toolkit's web layer
// (ofHttpServer), OpenCV for the picture, nlohmann-json.
//
//   GET  /              the page (page.html, built into the program)
//   GET  /stream.mjpg   the picture: multipart/x-mixed-replace JPEG, the left
//                       view beside the mask with the blob, as the window shows them
//   GET  /events        the state as Server-Sent Events (one JSON "state" each)
//   POST /command       a command (pageCommand.h); 204, or 4xx with the reason
//   GET  /snapshot.png  the camera picture (mirrored, whole), a download
//
// The picture is composed and encoded once per processed frame, and only
// while a client watches; the state is made only while a client follows the
// events: with no client the frame path does no more than before. A change
// of the settings is sent at once, the status (the blob, the tracker's
// figures of the last second) at most five times a second. Hold freezes the
// page's picture for every client (tracking and OSC go on) and keeps the
// frame's picture, so a pick on the held picture takes that frame's colour.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tracker.h"
#include "trackerOptions.h"
#include "ofBaseCameraControls.h"
#include "ofCameraControl.h"
#include "ofHttpBroadcast.h"
#include "ofHttpServer.h"
#include "ofJpegEncoder.h"
#include "ofResult.h"
#include "pageCommand.h"

class TrackerPage {
public:
    static constexpr int jpegQuality = 80;
    // The status goes out at most this often (seconds).
    static constexpr double statusInterval = 0.2;
    // The state goes out again after this long without a change, the picture
    // after this long without a new one, so that a client gone meanwhile is
    // noticed (its connection sleeps while nothing is sent to it).
    static constexpr double keepAliveInterval = 15;
    static constexpr double pictureRepeatInterval = 2;
    // Clients at once: 16 pages, each with its picture, its events and a
    // connection for its commands.
    static constexpr int maxClients = 48;

    explicit TrackerPage(Tracker& tracker);

    // Serves the page on options.http ([HOST:]PORT, the rules of --listen);
    // empty serves nothing. Logs one line: the address to open (with its
    // token when it is not the loopback; on every interface, each
    // interface's address too), or why it cannot serve. The token is the
    // one kept (pageToken), a new one with options.newHttpToken.
    ofResult<void> open(const TrackerOptions& options);
    bool isOpen() const { return server_.isRunning(); }
    // The address to open, with the token where one is needed.
    const std::string& address() const { return address_; }
    // After each Tracker::update(): serves what came and sends the newest
    // picture and state to those who watch.
    void update();
    void close();

    // What the run loop waits on for the page: the server's descriptor and
    // timeouts (ofHttpServer::waitSource), and the page's own times: the
    // picture's repeat, a status held back by statusInterval, the state's
    // keep-alive, while someone watches them. The owner registers it
    // (TrackerRun).
    ofLoopWaitSource& waitSource() { return wake_; }

private:
    class Wake : public ofLoopWaitSource {
    public:
        explicit Wake(const TrackerPage& page) : page_(page) {}
        bool broughtNews() const override;
        bool nextWakeUp(ofWakeUp& wakeUp) const override;

    private:
        const TrackerPage& page_;
    };

    ofHttpResponse respond(const ofHttpRequest& request);
    ofHttpResponse carryOut(const PageCommand& command);
    ofHttpResponse setCameraControl(std::uint32_t id, std::int32_t value);
    ofHttpResponse snapshot();

    void composePicture();
    void publishPicture();
    std::string settingsJson() const;
    std::string statusJson() const;
    void publishState(double now);
    void refreshCameraControls();
    // The frame source's camera controls; none without a camera.
    ofBaseCameraControls* cameraControls() const;

    Tracker& tracker_;
    ofHttpServer server_;
    ofHttpBroadcast pictures_;
    ofHttpBroadcast events_;
    ofJpegEncoder encoder_;
    std::string address_;
    std::string osc_;

    // The picture as sent: the left view and the mask side by side.
    cv::Mat picture_;
    // Held: the picture sent and the frame's camera picture, as they were.
    bool held_ = false;
    cv::Mat heldCamera_;


    std::vector<ofCameraControl> cameraControls_;
    bool cameraWasOpen_ = false;
    int eventFollowers_ = 0;
    std::string sentSettings_;
    std::string sentStatus_;
    // A changed status waits for statusInterval since the last sending.
    bool statusHeldBack_ = false;
    double sentAt_ = 0;
    double pictureSentAt_ = 0;
    Wake wake_{*this};
};
