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

// Finds, starts, loses and finds again a camera through one resumable search kept in search_.
// beginSearch lists the nodes, then advanceSearch opens and describes each, has endListing judge
// the result, and tries the inputs one by one until one streams. When an open is still under way
// it returns with search_ kept, so it has to be called again until search_ is empty. handleUnplug
// and reopen only release the stream and set the pace; the two lookFor methods begin the searches
// that follow.
ofV4l2Grabber::Search::Search() = default;

// ---------------------------------------------------------------- start

bool ofV4l2Grabber::initGrabber(int width, int height) {
    // Closing comes first, so a refused size also leaves no earlier stream or search behind. The
    // state passes through idle and is then set anew below.
    close();
    if (width <= 0 || height <= 0) {
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: cannot capture frames of %i x %i", width, height);
        state_ = State::failed;
        return false;
    }
    requestedWidth_ = width;
    requestedHeight_ = height;
    // Three bytes a pixel, zeroed: 640 x 480 gives 921600 bytes. The cast stands on the first
    // factor, so the whole product is computed as std::size_t and not as int.
    pixels_.assign(static_cast<std::size_t>(width) * height * 3, 0);
    // The size must be stored by now: the search can run as far as openInput within this call,
    // which reads both fields.
    beginSearch(ofV4l2Enumerator::Goal{devicePath_, std::nullopt}, true);
    // True does not mean that frames come yet: isOpening() is enough.
    return state_ == State::capturing || isOpening();
}

// ---------------------------------------------------------------- the search

void ofV4l2Grabber::beginSearch(ofV4l2Enumerator::Goal goal, bool report) {
    // Unless shown otherwise, a camera may yet come or be freed.
    if (!goal.returning) state_ = State::waiting;
    // Replaces a search left over, with its held descriptors and its count of inputs tried.
    search_.emplace();
    search_->goal = std::move(goal);
    search_->report = report;
    search_->nodes = enumerator_.nodesToList(search_->goal.devicePath);
    // The first steps are taken here. If no open has to wait, the search is over when this
    // returns, and search_ is empty.
    advanceSearch();
}

// Each pass takes one step and then looks at search_ again, as the step may have ended the search.
// The order of the checks is the order of the phases: an open under way, nodes not described, the
// list not judged, inputs not tried. Two nodes of which the first offers one input take two opens,
// endListing, and tryNextInput on the descriptor kept from the first open.
void ofV4l2Grabber::advanceSearch() {
    while (search_) {
        // A stop ends the search: nothing more is tried, nor told, and an
        // open under way is let go.
        if (ofStopRequested()) {
            opener_.abandon();
            search_.reset();
            // Only a start goes back to idle. A search for a returning camera left state_ alone
            // when it began, and leaves it so here.
            if (state_ == State::waiting) state_ = State::idle;
            return;
        }
        if (opener_.isOpening()) {
            std::optional<ofV4l2DeviceOpener::Opened> opened = opener_.take();
            if (!opened) return; // the opener's descriptor wakes the loop
            takeOpened(std::move(*opened));
            continue;
        }
        Search& search = *search_;
        // The count of described nodes is also the index of the next one. This needs each answer,
        // a failed open too, to add one entry to listing.nodes; otherwise the same node would be
        // opened without end.
        if (search.listing.nodes.size() < search.nodes.size()) {
            opener_.begin(search.nodes[search.listing.nodes.size()], ofV4l2::openFlags);
            continue;
        }
        // endListing may destroy the search, so the loop starts over instead of reading `search`
        // further.
        if (!search.listed) {
            endListing();
            continue;
        }
        // Also reached with no inputs at all when a camera is to return, since endListing does not
        // judge that list.
        if (search.tried == search.listing.inputs.size()) {
            endSearchUnstarted();
            return;
        }
        const std::string& path = search.listing.inputs[search.tried].path;
        auto held =
            std::find_if(search.held.begin(), search.held.end(), [&](const auto& node) { return node.first == path; });
        // A held descriptor serves one attempt. If a node has inputs 0 and 1, input 0 takes the
        // descriptor; should it fail, nothing is held for input 1 and the node is opened again.
        if (held == search.held.end()) {
            opener_.begin(path, ofV4l2::openFlags);
            continue;
        }
        ofV4l2DeviceOpener::Opened node{std::move(held->second), 0};
        search.held.erase(held);
        // This may end the search and with it what `search` and `path` refer to, so neither is
        // read afterwards.
        tryNextInput(std::move(node));
    }
}

// The opener serves both phases; `listed` tells whether the answer belongs to a node to describe
// or to an input to try.
void ofV4l2Grabber::takeOpened(ofV4l2DeviceOpener::Opened opened) {
    Search& search = *search_;
    if (!search.listed) {
        // Copied before add(), after which the same index expression means the next node.
        const std::string path = search.nodes[search.listing.nodes.size()];
        const std::size_t offered = search.listing.inputs.size();
        ofV4l2Enumerator::add(search.listing, search.goal, path,
                              enumerator_.describe(path, opened.fd.get(), opened.error));
        // The node taken is opened once: its description's descriptor is kept for it.
        if (search.listing.inputs.size() > offered) search.held.emplace_back(path, std::move(opened.fd));
        return;
    }
    tryNextInput(std::move(opened));
}

// Runs once a search, between the last description and the first attempt. With inputs to try it
// returns and the search goes on; without any it ends the start through endStart.
void ofV4l2Grabber::endListing() {
    Search& search = *search_;
    search.listed = true;
    if (search.goal.returning) return;
    const ofV4l2Enumerator::Listing& listing = search.listing;
    // Nodes found busy while listing come first; tryNextInput adds those that turn out busy later.
    search.busy = listing.busyNodes;
    if (search.report) {
        ofV4l2Enumerator::print(listing);
        for (const std::string& path : listing.endlessInputLists)
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: the input list does not end; the first %u are used",
                   path.c_str(), ofV4l2::listLimit);
    }
    if (listing.nodes.empty()) {
        if (search.report) {
            ofLog(OF_LOG_ERROR, ofFixedText::noCaptureDevices);
            reportNoInputOpened();
        }
        // endStart moves the search away, so `listing` must not be read after it, here and in the
        // branches below.
        endStart(false);
    } else if (listing.inputs.empty() && !devicePath_.empty()) {
        // The node asked for by name is the one thing to talk about.
        // ENOTTY: refused unopened, or answered by another driver; it will not change.
        const int openError = listing.devicePathOpenError;
        // The code is a negated errno. With -EACCES the open error is told and the state stays
        // waiting; with 0 or -ENOTTY a reported start turns to failed.
        if (openError != 0 && openError != -ENOTTY) {
            if (search.report)
                ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: cannot open %s: %s", devicePath_.c_str(),
                       std::strerror(-openError));
        } else if (search.report) {
            ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s is not a V4L2 capture device", devicePath_.c_str());
            // Set before endStart, which arranges further looks only in the waiting state.
            state_ = State::failed;
        }
        endStart(false);
    } else if (listing.inputs.empty()) {
        if (search.report) {
            ofLog(OF_LOG_ERROR, ofFixedText::noCaptureChannel);
            ofLog(OF_LOG_ERROR, ofFixedText::grabberNotInitialised);
        }
        endStart(false);
    }
}

void ofV4l2Grabber::tryNextInput(ofV4l2DeviceOpener::Opened node) {
    Search& search = *search_;
    // Counted before the attempt, so after a failure advanceSearch goes on with the next input and
    // none is tried twice in a search.
    const ofV4l2Input candidate = search.listing.inputs[search.tried++];
    std::vector<std::string> problems;
    ofResult<void> opened = node.fd.isValid() ? openInput(candidate, std::move(node.fd), problems)
                                              : ofResult<void>(ofError::fromCode("open", node.error));
    if (!opened) {
        // A stop cut the attempt short: the search ends at the next step, untold.
        if (ofStopRequested()) return;
        // A path is noted once, however many of its inputs fail: inputs 0 and 1 of one node, both
        // answering EBUSY, give one line in endStart.
        if (opened.error().code == -EBUSY &&
            std::find(search.busy.begin(), search.busy.end(), candidate.path) == search.busy.end())
            search.busy.push_back(candidate.path);
        if (search.report) {
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s input %u (%s): %s", candidate.path.c_str(), candidate.index,
                   candidate.name.c_str(), opened.error().reason.c_str());
            ofLog(OF_LOG_WARNING, ofFixedText::tryingNextDevice);
        }
        return;
    }
    if (!problems.empty() && search.report) {
        std::string joined;
        for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: %s", candidate.path.c_str(), joined.c_str());
        ofLog(OF_LOG_WARNING, ofFixedText::openedWithParameterErrors);
    }
    endSearchStarted(candidate);
}

// For a returning camera nothing is told and state_ stays as it is, so a later look can search
// again.
void ofV4l2Grabber::endSearchUnstarted() {
    if (search_->goal.returning) {
        search_.reset();
        return;
    }
    if (search_->report) reportNoInputOpened();
    endStart(false);
}

void ofV4l2Grabber::endSearchStarted(const ofV4l2Input& input) {
    // Read now, because both endStart and the reset below empty search_.
    const bool returning = search_->goal.returning.has_value();
    // Kept beyond this stream: it is what lookForReturningCamera searches for after a loss.
    camera_ = input;
    state_ = State::capturing;
    if (!returning) {
        endStart(true);
        applyStoredSettings(true, true);
        reportStart();
        return;
    }
    search_.reset();
    // A camera opened again and again for a silence tells its return once.
    const bool told = recovery_.isReturnTold();
    applyStoredSettings(false, told);
    if (told)
        ofLogf(OF_LOG_WARNING, "camera %s (%s) is back, capture resumed", camera_.card.c_str(), camera_.bus.c_str());
}

// Moves the search into a local and empties search_ first, which ends the loop in advanceSearch.
// cameraBusy_ is brought up to date for unreported looks too.
void ofV4l2Grabber::endStart(bool started) {
    const Search search = std::move(*search_);
    search_.reset();
    cameraBusy_ = !started && !search.busy.empty();
    if (cameraBusy_ && search.report && state_ != State::idle) {
        for (const std::string& path : search.busy)
            ofLogf(OF_LOG_ERROR,
                   "ofV4l2Grabber: %s is busy: another program holds it (`fuser %s` names it); it is taken as soon "
                   "as it is free",
                   path.c_str(), path.c_str());
    }
    if (!started && search.report && state_ == State::waiting) {
        ofLog(OF_LOG_WARNING, "ofV4l2Grabber: no camera started; looking for one again once a second");
        // Counted from the end of the search, so a slow one is not followed at once by the next.
        recovery_.startLooking(io_->now());
    }
}
void ofV4l2Grabber::reportNoInputOpened() {
    ofLog(OF_LOG_ERROR, ofFixedText::grabberErrorBanner);
    // The rule is followed by an empty line.
    ofLog(OF_LOG_ERROR, std::string(ofFixedText::deviceListRule) + "\n");
}

ofResult<void> ofV4l2Grabber::openInput(const ofV4l2Input& input, ofUniqueFd device,
                                        std::vector<std::string>& problems) {
    // No frame of this stream was taken before its start began.
    const Time opening = io_->now();
    ofResult<void> opened =
        stream_.open(std::move(device), input, requestedWidth_, requestedHeight_, converter_, problems);
    if (!opened) return opened;
    // The clock is read again: if opening took 1.5 s, counting from `opening` would leave the
    // first frame only half a second of the two-second limit.
    recovery_.streamStarted(io_->now());
    frameTimes_.start(ofV4l2DeviceIo::seconds(opening), stream_.framePeriod());
    return opened;
}

// An open left under way would be taken by the next search as the answer for its first node, so
// the opener is abandoned along with the search.
void ofV4l2Grabber::close() {
    opener_.abandon();
    search_.reset();
    stream_.release(false);
    state_ = State::idle;
    hasFrame_ = false;
    frameNew_ = false;
}

// ---------------------------------------------------------------- unplug and return

void ofV4l2Grabber::handleUnplug(const std::string& reason) {
    ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: camera %s (%s) on %s is gone (%s); waiting for it to come back",
           camera_.card.c_str(), camera_.bus.c_str(), camera_.path.c_str(), reason.c_str());
    // `true` leaves out the calls that stop the stream and free the driver's buffers; the mappings
    // and the descriptor are still given back.
    stream_.release(true);
    state_ = State::unplugged;
    recovery_.startLooking(io_->now());
}

// Unlike an unplug, the device is still there and is stopped properly. After that both go the same
// way: unplugged, and first looked for a second later.
void ofV4l2Grabber::reopen(const std::string& reason, bool told) {
    if (told)
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: camera %s on %s: %s; opening it again", camera_.card.c_str(),
               camera_.path.c_str(), reason.c_str());
    stream_.release(false);
    state_ = State::unplugged;
    recovery_.startLooking(io_->now());
}

void ofV4l2Grabber::lookForCameraToStart() {
    // Asking uses up the look, so isLookDue is called only where a search follows a true answer.
    if (recovery_.isLookDue(io_->now())) beginSearch(ofV4l2Enumerator::Goal{devicePath_, std::nullopt}, false);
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
    // Told once for this grabber, and only with a cap set that the camera missed or that could not
    // be asked for. With a cap of 30, a camera running at 25 is said to give the nearest slower
    // rate; with a cap of 15 and one running at 30, its slowest.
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
    // The camera may come back under another node number; a place that does
    // not open is tried again at the next look.
    if (recovery_.isLookDue(io_->now())) beginSearch(ofV4l2Enumerator::Goal{"", camera_}, false);
}
