// ofV4l2Grabber: the start of a camera, the looks for one that is not there
// yet, and the release and return of one that was unplugged or has to be
// opened again (see ofV4l2Grabber.h). Layer: video.
#include "ofV4l2Grabber.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ofFixedTexts.h"
#include "ofLog.h"
#include "ofStopRequest.h"
#include "ofV4l2FrameRates.h"

// ---------------------------------------------------------------- start

bool ofV4l2Grabber::initGrabber(int width, int height) {
    close();
    if (width <= 0 || height <= 0) {
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: cannot capture frames of %i x %i", width, height);
        state_ = State::failed;
        return false;
    }
    requestedWidth_ = width;
    requestedHeight_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * height * 3, 0);

    if (startFirstInput(enumerator_.listDevices(devicePath_), true)) return true;
    if (state_ == State::waiting) {
        ofLog(OF_LOG_WARNING, "ofV4l2Grabber: no camera started; looking for one again once a second");
        recovery_.startLooking(io_->now());
    }
    return false;
}

bool ofV4l2Grabber::startFirstInput(const ofV4l2Enumerator::Listing& listing, bool report) {
    // A stop cut the listing short: nothing more is tried, nor told.
    if (ofStopRequested()) {
        state_ = State::idle;
        return false;
    }
    std::vector<std::string> busy = listing.busyNodes;
    const bool started = openFirstInput(listing, report, busy);
    cameraBusy_ = !started && !busy.empty();
    if (cameraBusy_ && report && state_ != State::idle) {
        for (const std::string& path : busy)
            ofLogf(OF_LOG_ERROR,
                   "ofV4l2Grabber: %s is busy: another program holds it (`fuser %s` names it); it is taken as soon "
                   "as it is free",
                   path.c_str(), path.c_str());
    }
    return started;
}

bool ofV4l2Grabber::openFirstInput(const ofV4l2Enumerator::Listing& listing, bool report,
                                   std::vector<std::string>& busy) {
    // Unless shown otherwise, a camera may yet come or be freed.
    state_ = State::waiting;
    if (report) {
        for (const std::string& path : listing.endlessInputLists)
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: the input list does not end; the first %u are used",
                   path.c_str(), ofV4l2::listLimit);
    }
    if (listing.nodes.empty()) {
        if (report) {
            ofLog(OF_LOG_ERROR, ofFixedText::noCaptureDevices);
            reportNoInputOpened();
        }
        return false;
    }
    if (listing.inputs.empty() && !devicePath_.empty()) {
        // The node asked for by name is the one thing to talk about.
        // ENOTTY: refused unopened, or answered by another driver; it will not change.
        const int openError = listing.devicePathOpenError;
        if (openError != 0 && openError != -ENOTTY) {
            if (report)
                ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: cannot open %s: %s", devicePath_.c_str(),
                       std::strerror(-openError));
        } else if (report) {
            ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s is not a V4L2 capture device", devicePath_.c_str());
            state_ = State::failed;
        }
        return false;
    }
    if (listing.inputs.empty()) {
        if (report) {
            ofLog(OF_LOG_ERROR, ofFixedText::noCaptureChannel);
            ofLog(OF_LOG_ERROR, ofFixedText::grabberNotInitialised);
        }
        return false;
    }
    for (const ofV4l2Input& candidate : listing.inputs) {
        std::vector<std::string> problems;
        if (ofResult<void> opened = openInput(candidate, problems); !opened) {
            if (ofStopRequested()) {
                state_ = State::idle;
                return false;
            }
            if (opened.error().code == -EBUSY && std::find(busy.begin(), busy.end(), candidate.path) == busy.end())
                busy.push_back(candidate.path);
            if (report) {
                ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s input %u (%s): %s", candidate.path.c_str(), candidate.index,
                       candidate.name.c_str(), opened.error().reason.c_str());
                ofLog(OF_LOG_WARNING, ofFixedText::tryingNextDevice);
            }
            continue;
        }
        if (!problems.empty() && report) {
            std::string joined;
            for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: %s", candidate.path.c_str(), joined.c_str());
            ofLog(OF_LOG_WARNING, ofFixedText::openedWithParameterErrors);
        }
        camera_ = candidate;
        state_ = State::capturing;
        applyStoredSettings(true, true);
        if (report) reportStart();
        return true;
    }
    if (report) reportNoInputOpened();
    return false;
}

void ofV4l2Grabber::reportNoInputOpened() {
    ofLog(OF_LOG_ERROR, ofFixedText::grabberErrorBanner);
    // The rule is followed by an empty line.
    ofLog(OF_LOG_ERROR, std::string(ofFixedText::deviceListRule) + "\n");
}

ofResult<void> ofV4l2Grabber::openInput(const ofV4l2Input& input, std::vector<std::string>& problems) {
    // No frame of this stream was taken before its open began.
    const Time opening = io_->now();
    ofResult<void> opened = stream_.open(input, requestedWidth_, requestedHeight_, converter_, problems);
    if (!opened) return opened;
    recovery_.streamStarted(io_->now());
    frameTimes_.start(ofV4l2DeviceIo::seconds(opening), stream_.framePeriod());
    return opened;
}

void ofV4l2Grabber::close() {
    stream_.release(false);
    state_ = State::idle;
    hasFrame_ = false;
    frameNew_ = false;
}

// ---------------------------------------------------------------- unplug and return

void ofV4l2Grabber::handleUnplug(const std::string& reason) {
    ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: camera %s (%s) on %s is gone (%s); waiting for it to come back",
           camera_.card.c_str(), camera_.bus.c_str(), camera_.path.c_str(), reason.c_str());
    stream_.release(true);
    state_ = State::unplugged;
    recovery_.startLooking(io_->now());
}

void ofV4l2Grabber::reopen(const std::string& reason, bool told) {
    if (told)
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: camera %s on %s: %s; opening it again", camera_.card.c_str(),
               camera_.path.c_str(), reason.c_str());
    stream_.release(false);
    state_ = State::unplugged;
    recovery_.startLooking(io_->now());
}

void ofV4l2Grabber::lookForCameraToStart() {
    if (!recovery_.isLookDue(io_->now())) return;
    if (!startFirstInput(enumerator_.listDevices(devicePath_, false), false)) return;
    reportStart();
}

void ofV4l2Grabber::reportStart() {
    const v4l2_pix_format& agreed = stream_.agreedFormat();
    const std::string format = std::to_string(agreed.width) + "x" + std::to_string(agreed.height) + " " +
                               ofV4l2FormatName(agreed.pixelformat);
    const double period = stream_.framePeriod();
    const std::string rate = period > 0 ? ofV4l2RateText(1 / period) + " fps" : "a rate it does not tell";
    const std::string at = stream_.ratesListed() ? rate
                           : period > 0          ? rate + ", its default (it lists no rates to choose from)"
                                                 : "its default rate (it lists no rates and tells none)";
    ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: camera %s (%s) on %s started: %s at %s", camera_.card.c_str(),
           camera_.bus.c_str(), camera_.path.c_str(), format.c_str(), at.c_str());
    const int cap = stream_.rateCap();
    if (cap <= 0 || rateCapMissTold_ || (stream_.ratesListed() && !stream_.rateCapMissed())) return;
    rateCapMissTold_ = true;
    if (!stream_.ratesListed())
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s lists no frame rates, so the cap of %d fps cannot be asked for",
               camera_.card.c_str(), cap);
    else
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s gives no %d fps at %s; it runs at %s, the %s it gives",
               camera_.card.c_str(), cap, format.c_str(), rate.c_str(),
               period > 0 && 1 / period < cap ? "nearest slower rate" : "slowest");
}

void ofV4l2Grabber::lookForReturningCamera() {
    if (!recovery_.isLookDue(io_->now())) return;
    // The camera may come back under another node number; a place that does
    // not open is tried again at the next scan.
    bool back = enumerator_.findReturning(camera_, [this](const ofV4l2Input& returning) {
        std::vector<std::string> problems;
        if (!openInput(returning, problems)) return false;
        camera_ = returning;
        return true;
    });
    if (!back) return;
    state_ = State::capturing;
    // A camera opened again and again for a silence tells its return once.
    const bool told = recovery_.isReturnTold();
    applyStoredSettings(false, told);
    if (told)
        ofLogf(OF_LOG_WARNING, "camera %s (%s) is back, capture resumed", camera_.card.c_str(), camera_.bus.c_str());
}
