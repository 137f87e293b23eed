// trackerPage: the routes, the picture, the state and the commands (see
// trackerPage.h). Layer: the tracker's page (src/web/).
//
// Per processed frame while a client watches: one composition of the
// picture (a copy of the left view, the mask to RGB, the blob drawn), one
// JPEG encoding and one copy into the broadcast's buffer: about 1.5 ms at
// 640x240 on these machines, whatever the number of clients.
#include "trackerPage.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ofEscapedText.h"
#include "ofLog.h"
#include "oscAddresses.h"
#include "pageHtml.h"
#include "pageToken.h"

namespace {
using nlohmann::json;

// The window's colours for the blob: its box and outline over the mask, the
// disc at its centre over the left view.
const cv::Scalar boxColour(0xDD, 0x00, 0xCC);
const cv::Scalar outlineColour(0x00, 0xFF, 0xFF);
// The channels are in the order red, green, blue, as in the picture they are drawn on, so this one
// is pure red.
const cv::Scalar discColour(255, 0, 0);
constexpr int discRadius = 20;

bool isLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
    return address.ss_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
}

// The numeric addresses of this machine's interfaces that are up, of one
// family, as a browser writes them in an address ([...] for IPv6): what a
// phone on the network can open when it cannot resolve the machine's name.
// Not the loopback, nor IPv6 link-local addresses (a browser takes no zone).
std::vector<std::string> interfaceAddresses(int family) {
    std::vector<std::string> found;
    ifaddrs* interfaces = nullptr;
    // A failure is not reported: the list only adds alternatives to a log line, and the page is
    // served without them.
    if (getifaddrs(&interfaces) != 0) return found;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the null test has to come before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != family || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        sockaddr_storage address{};
        // Copies only the size of the entry's own family, as the source may be no longer than
        // that; reading a whole sockaddr_storage from it could run past its end. `family` must
        // therefore be AF_INET or AF_INET6.
        std::memcpy(&address, entry->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        if (isLoopback(address)) continue;
        char text[INET6_ADDRSTRLEN] = "";
        std::string shown;
        if (family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
            shown = text;
        } else {
            const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(&v6)) continue;
            inet_ntop(AF_INET6, &v6, text, sizeof text);
            shown = "[" + std::string(text) + "]";
        }
        if (std::find(found.begin(), found.end(), shown) == found.end()) found.push_back(shown);
    }
    // The strings in `found` are copies, so the list can go. The loop leaves no other way than
    // through here.
    freeifaddrs(interfaces);
    return found;
}

const char* typeName(ofCameraControl::Type type) {
    switch (type) {
    case ofCameraControl::Type::boolean: return "boolean";
    case ofCameraControl::Type::menu: return "menu";
    case ofCameraControl::Type::button: return "button";
    case ofCameraControl::Type::integer: break;
    }
    return "integer";
}

// The answer to a command that was carried out: status 204 and no body. The page learns the
// resulting state from /events.
ofHttpResponse noContent() {
    ofHttpResponse response;
    response.status = 204;
    return response;
}
} // namespace

// The handler keeps `this`, so the page must stay at the same address for as long as its server
// can call it.
TrackerPage::TrackerPage(Tracker& tracker)
    : tracker_(tracker), server_([this](const ofHttpRequest& request) { return respond(request); }) {}

// Parses the address, decides whether a token is needed, starts the server and then logs the
// address to open. An empty `http` option is a success that serves nothing.
ofResult<void> TrackerPage::open(const TrackerOptions& options) {
    close();
    ofPreferences tokenStore(Tracker::applicationName, "", pageTokenFileName);
    const ofResult<ListenAddress> listen = parseListenAddress(options.http);
    bool loopbackOnly = true;
    std::vector<int> wildcardFamilies;
    if (listen) {
        for (const ListenAddress::Host& host : listen->hosts) {
            loopbackOnly = loopbackOnly && isLoopback(host.socketAddress);
            if (host.everyInterface) wildcardFamilies.push_back(host.socketAddress.ss_family);
        }
    }
    const bool needsToken = !options.http.empty() && listen && !loopbackOnly;
    // Asked for a new token on a run that needs none: the next one that does makes it.
    if (options.newHttpToken && !needsToken && forgetPageToken(tokenStore))
        ofLogf(OF_LOG_WARNING,
               "web: the kept access token %s is deleted; the next start on a network address "
               "makes a new one",
               tokenStore.getFilePath().c_str());
    // Comes after the deletion above, so that asking for a new token drops the kept one even on a
    // run without the page.
    if (options.http.empty()) return {};
    // Starts as a success; a failed parse or token replaces it, so that the single error branch
    // below reports these and a failed start alike.
    ofResult<void> result;
    ofHttpServer::Settings settings;
    settings.maxClients = maxClients;
    PageToken token;
    if (!listen) {
        result = listen.error();
    } else {
        for (const ListenAddress::Host& host : listen->hosts)
            settings.addresses.push_back({host.text, host.socketAddress, host.length});
        if (needsToken) {
            ofResult<PageToken> kept = keptPageToken(tokenStore, options.newHttpToken);
            if (kept)
                token = *kept;
            else
                result = kept.error();
        }
        settings.accessToken = token.text;
        settings.tokenCookie = "colortracker-token";
    }
    // Skipped after an earlier failure, so a network address is not served when its token could
    // not be made.
    if (result) result = server_.start(settings);
    if (!result) {
        ofLogf(OF_LOG_ERROR, "web: cannot serve the page on \"%s\": %s%s", ofEscapedText(options.http).c_str(),
               result.error().reason.c_str(), listenFormsNote(listen).c_str());
        return result;
    }
    osc_ = options.osc;
    for (const std::string& taken : server_.takenElsewhere())
        ofLogf(OF_LOG_ERROR,
               "web: %s is taken by another program: a browser that opens it (localhost may resolve to it first) "
               "reaches that program, not the tracker",
               taken.c_str());
    // The address to open: the first one listened on; for every interface,
    // this machine's name, which a phone on the network may know, and each
    // interface's address, for a phone that does not.
    std::string host = settings.addresses.front().text;
    if (!wildcardFamilies.empty() && !server_.hostName().empty()) host = server_.hostName();
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    const std::string port = std::to_string(server_.port());
    const std::string query = loopbackOnly ? "" : "?token=" + settings.accessToken;
    address_ = "http://" + host + ":" + port + "/" + query;
    std::string alternatives;
    for (int family : wildcardFamilies)
        for (const std::string& address : interfaceAddresses(family))
            alternatives += (alternatives.empty() ? " (or " : ", ") + ("http://" + address + ":" + port + "/" + query);
    if (!alternatives.empty()) alternatives += ")";
    if (loopbackOnly) {
        ofLogf(OF_LOG_WARNING, "web: serving the page at %s (%s)", address_.c_str(), server_.description().c_str());
    } else {
        // Three cases for the log: the store could not be written, a new token was written, or an
        // earlier one was read back.
        const std::string keeping = !token.kept ? "the token holds for this run only, as it cannot be kept"
                                                : std::string(token.made ? "a new token, kept" : "the token is kept") +
                                                      " in " + tokenStore.getFilePath() +
                                                      " (--http-new-token or deleting the file makes a new one)";
        ofLogf(OF_LOG_WARNING,
               "web: serving the page on %s; open %s%s (without the token every request is refused; anyone who has "
               "this address can change the tracker and the camera; %s)",
               server_.description().c_str(), address_.c_str(), alternatives.c_str(), keeping.c_str());
    }
    return result;
}

// Also releases a hold, so that a page opened again starts live. heldCamera_ keeps its pixels, but
// they are read only while held_ is true.
void TrackerPage::close() {
    server_.stop();
    held_ = false;
    address_.clear();
}

// ---------------------------------------------------------------- each pass

void TrackerPage::update() {
    if (!isOpen()) return;
    // Polled first, so that commands and new followers that arrive in this pass already count for
    // the picture and the state below.
    server_.poll();
    const double now = ofSteadySeconds();
    const ofBaseVideoGrabber* grabber = tracker_.grabber();
    const bool frameNew = grabber != nullptr && grabber->isFrameNew();

    if (pictures_.followerCount() == 0) {
        // With nobody watching, the last picture is dropped so that it does not linger as an old
        // frame. A held one stays, as it is what the page has to go on showing.
        if (!held_ && pictures_.hasMessage()) pictures_.forget();
    } else if (held_ ? !pictures_.hasMessage() : frameNew) {
        // While held, picture_ is published as it stands, and only if no message exists yet: that
        // happens when the hold was asked for while nobody watched and the first follower comes
        // later.
        if (!held_) composePicture();
        publishPicture();
        pictureSentAt_ = now;
    } else if (now - pictureSentAt_ >= pictureRepeatInterval) {
        // Sends the same picture again once the interval has passed without a new one, which
        // covers both a hold and a source that has stopped delivering frames.
        pictures_.repeat();
        pictureSentAt_ = now;
    }

    const int followers = events_.followerCount();
    if (followers > eventFollowers_) {
        // Someone new: the camera's list as it is now, and the whole state at once.
        refreshCameraControls();
        // The settings' JSON is never empty, so an empty last text makes publishState see a change
        // and send the whole state in this pass, whatever the intervals say.
        sentSettings_.clear();
    }
    // Stored when the count falls as well: going from 2 followers to 1 and back to 2 counts as
    // someone new.
    eventFollowers_ = followers;
    if (followers > 0) {
        const ofBaseCameraControls* camera = cameraControls();
        // Catches a camera that opened or closed since the list was last read. The refresh updates
        // cameraWasOpen_, so this runs once for each change and not in every pass.
        if ((camera != nullptr && camera->isCameraOpen()) != cameraWasOpen_) refreshCameraControls();
        publishState(now);
    }
}

// ---------------------------------------------------------------- waiting

bool TrackerPage::Wake::broughtNews() const { return page_.server_.waitSource().broughtNews(); }

// Starts from the server's own wake-up and only ever moves the time earlier; a negative dueSeconds
// stands for no time set yet.
bool TrackerPage::Wake::nextWakeUp(ofWakeUp& wakeUp) const {
    if (!page_.server_.waitSource().nextWakeUp(wakeUp)) return false;
    const auto dueBy = [&wakeUp](double due) {
        if (wakeUp.dueSeconds < 0 || due < wakeUp.dueSeconds) wakeUp.dueSeconds = due;
    };
    // These times must match the tests in update and publishState. If they were later, a repeat or
    // a held back status would wait until something else ended the sleep.
    if (page_.pictures_.followerCount() > 0) dueBy(page_.pictureSentAt_ + pictureRepeatInterval);
    // A status held back is due after statusInterval; with nothing waiting, the next event is the
    // keep-alive.
    if (page_.events_.followerCount() > 0)
        dueBy(page_.sentAt_ + (page_.statusHeldBack_ ? statusInterval : keepAliveInterval));
    return true;
}

// ---------------------------------------------------------------- the picture

void TrackerPage::composePicture() {
    const Tracker& t = tracker_;
    const int width = t.camWidth(), height = t.camHeight();
    // Two views side by side: a 320x240 camera gives a picture of 640x240. OpenCV keeps the buffer
    // as long as size and type stay the same, so there is no allocation for each frame.
    picture_.create(height, 2 * width, CV_8UC3);
    // `left` and `right` are windows onto picture_'s memory, not copies. The sources must have
    // exactly this size and end up with three channels: otherwise OpenCV would give the window a
    // new buffer and picture_ would not change.
    cv::Mat left = picture_(cv::Rect(0, 0, width, height));
    cv::Mat right = picture_(cv::Rect(width, 0, width, height));
    if (t.showHsv())
        t.hsvImage().getCvImage().copyTo(left);
    else if (t.showHue())
        cv::cvtColor(t.hueImage().getCvImage(), left, cv::COLOR_GRAY2RGB);
    else if (t.showSat())
        cv::cvtColor(t.satImage().getCvImage(), left, cv::COLOR_GRAY2RGB);
    else
        t.cameraImage().getCvImage().copyTo(left);
    cv::cvtColor(t.maskImage().getCvImage(), right, cv::COLOR_GRAY2RGB);
    const ofxCvContourFinder& blobFinder = t.blobFinder();
    for (int i = 0; i < blobFinder.blobCount; i++) {
        const ofxCvBlob& blob = blobFinder.blobs[i];
        const ofRectangle& box = blob.boundingRect;
        cv::rectangle(right, cv::Rect(int(box.x), int(box.y), int(box.width), int(box.height)), boxColour);
        // Joins each point to the one before it, so 5 points give 4 lines, and none or one gives
        // nothing.
        for (std::size_t p = 1; p < blob.points.size(); p++)
            cv::line(right, cv::Point(int(blob.points[p - 1].x), int(blob.points[p - 1].y)),
                     cv::Point(int(blob.points[p].x), int(blob.points[p].y)), outlineColour);
        cv::circle(left, cv::Point(int(blob.centroid.x), int(blob.centroid.y)), discRadius, discColour, cv::FILLED);
    }
}

void TrackerPage::publishPicture() {
    // Empty until the first composition; there is nothing to encode then.
    if (picture_.empty()) return;
    const ofResult<void> encoded =
        encoder_.encode(picture_.data, picture_.cols, static_cast<int>(picture_.step), picture_.rows, jpegQuality);
    // Returns before a message is begun, so a failed encoding leaves the last published picture in
    // place.
    if (!encoded) return;
    char head[96];
    // "--frame" has to match the boundary that respond declares for /stream.mjpg. The fixed text
    // takes 55 characters and a 64-bit length at most 20, so 75 fit into the 96 with room for the
    // closing zero.
    const int headLength = std::snprintf(head, sizeof head,
                                         "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\n\r\n",
                                         encoder_.size());
    ofHttpBroadcast::Message& message = pictures_.nextMessage();
    const auto* jpeg = reinterpret_cast<const char*>(encoder_.data());
    message.insert(message.end(), head, head + headLength);
    message.insert(message.end(), jpeg, jpeg + encoder_.size());
    // This line break belongs to the multipart format: it ends the JPEG data so that the next
    // "--frame" starts on a line of its own.
    message.insert(message.end(), {'\r', '\n'});
    pictures_.publish();
}

// ---------------------------------------------------------------- the state

std::string TrackerPage::settingsJson() const {
    // publishState compares this text with the last one sent, so whatever is put in here goes out
    // as soon as it changes. Figures that vary all the time belong in statusJson, which is held to
    // an interval. The library sorts the keys, so an equal state gives equal text.
    const Tracker& t = tracker_;
    json settings = json::object(), limits = json::object();
    for (TrackerSetting setting : trackerSettings) {
        settings[pageSettingName(setting)] = t.colour()[setting];
        limits[pageSettingName(setting)] = trackerSettingLimit(setting);
    }
    json camera = json::array();
    for (const ofCameraControl& control : cameraControls_) {
        json menu = json::array();
        // Each item becomes a pair such as [1, "name"], carrying the camera's own index and not
        // the position in the list. A control without menu items gets an empty array.
        for (const auto& [index, name] : control.menuItems) menu.push_back({index, name});
        camera.push_back({{"id", control.id},           {"name", control.name},
                          {"type", typeName(control.type)}, {"min", control.minimum},
                          {"max", control.maximum},     {"step", control.step},
                          {"default", control.defaultValue}, {"value", control.value},
                          {"readOnly", control.readOnly}, {"inactive", control.inactive},
                          {"menu", menu}});
    }
    // "hasCamera" tells whether the source offers camera controls at all; it can be true with an
    // empty "camera" list, when no camera is open.
    const json state = {{"settings", settings},
                        {"limits", limits},
                        {"view", static_cast<int>(t.view())},
                        {"held", held_},
                        {"width", t.camWidth()},
                        {"height", t.camHeight()},
                        {"camera", camera},
                        {"hasCamera", cameraControls() != nullptr}};
    return state.dump();
}

std::string TrackerPage::statusJson() const {
    const Tracker& t = tracker_;
    // Stays null in the JSON when nothing is found. Only the first blob is reported, while
    // composePicture draws every one.
    json blob = nullptr;
    if (t.blobFinder().blobCount > 0) {
        const ofxCvBlob& found = t.blobFinder().blobs[0];
        blob = {{"x", found.centroid.x}, {"y", found.centroid.y}, {"area", found.area}};
    }
    const ofBaseVideoGrabber* grabber = tracker_.grabber();
    // The tracker's figures of the last whole second, as /colortracker/stats sends them.
    const TrackerFigures& figures = t.stats().figures();
    // Rounded to one decimal: 29.97 becomes 299.7, then 300, then 30. Besides reading better, this
    // keeps tiny variations from counting as a change of status.
    const json status = {{"source", grabber != nullptr ? grabber->getSourceName() : std::string()},
                         {"fps", std::round(figures.framesPerSecond * 10) / 10},
                         {"latencyMs", std::round(figures.latencyMedianMs * 10) / 10},
                         {"latencyMaxMs", std::round(figures.latencyMaxMs * 10) / 10},
                         {"blob", blob},
                         {"osc", osc_}};
    return status.dump();
}

void TrackerPage::publishState(double now) {
    std::string settings = settingsJson();
    std::string status = statusJson();
    const bool settingsChanged = settings != sentSettings_;
    const bool statusChanged = status != sentStatus_;
    // A change of settings goes out at once, but a change of status alone waits until
    // statusInterval has passed since the last event.
    const bool statusDue = statusChanged && now - sentAt_ >= statusInterval;
    // Remembered for Wake::nextWakeUp, which then ends the sleep at statusInterval and not only at
    // the later keep-alive.
    statusHeldBack_ = statusChanged && !statusDue;
    // With nothing to send, an event still goes out after keepAliveInterval, so that the
    // connection does not fall silent.
    if (!settingsChanged && !statusDue && now - sentAt_ < keepAliveInterval) return;
    statusHeldBack_ = false;
    ofHttpBroadcast::Message& message = events_.nextMessage();
    // One event: the two objects merged by hand, the settings' closing brace dropped.
    static const char start[] = "data: ";
    // sizeof counts the closing zero as well: 7 bytes, of which 6 are sent.
    message.insert(message.end(), start, start + sizeof start - 1);
    // Relies on dump() writing compact JSON that ends in the brace: {"a":1} and {"b":2} become
    // {"a":1,"status":{"b":2}}. Line breaks inside strings are escaped, so the event stays on one
    // data line.
    message.insert(message.end(), settings.begin(), settings.end() - 1);
    message.insert(message.end(), {',', '"', 's', 't', 'a', 't', 'u', 's', '"', ':'});
    message.insert(message.end(), status.begin(), status.end());
    // Closes the merged object; the empty line is what ends an event in this format.
    message.insert(message.end(), {'}', '\n', '\n'});
    events_.publish();
    sentSettings_ = std::move(settings);
    sentStatus_ = std::move(status);
    sentAt_ = now;
}

void TrackerPage::refreshCameraControls() {
    // Cleared before the camera is looked at, so that a closed or missing one leaves an empty list
    // and not the controls of the last one.
    cameraControls_.clear();
    ofBaseCameraControls* camera = cameraControls();
    cameraWasOpen_ = camera != nullptr && camera->isCameraOpen();
    if (!cameraWasOpen_) return;
    // The dialog's list: every control with a value to show.
    for (ofCameraControl& control : camera->listControls())
        if (control.hasValue()) cameraControls_.push_back(std::move(control));
}

// ---------------------------------------------------------------- requests

ofBaseCameraControls* TrackerPage::cameraControls() const {
    // Asked anew at each call, so no pointer outlives a change of the source. Null means either no
    // grabber or one without camera controls, and callers must test for it.
    ofBaseVideoGrabber* grabber = tracker_.grabber();
    return grabber != nullptr ? grabber->getCameraControls() : nullptr;
}

// POST goes to /command alone and is the way to change anything; every other method is answered as
// a read of one of the paths below.
ofHttpResponse TrackerPage::respond(const ofHttpRequest& request) {
    if (request.method == "POST") {
        if (request.path != "/command") return ofHttpResponse::text(404, "Not found");
        const ofResult<PageCommand> command = decodePageCommand(request.body);
        if (!command) return ofHttpResponse::text(400, command.error().reason);
        return carryOut(*command);
    }
    ofHttpResponse response;
    if (request.path == "/") {
        response.contentType = "text/html; charset=utf-8";
        response.body = pageHtml;
        // Nothing is allowed except what is listed, so a script, font or image from another host
        // added to the page would be blocked by the browser until it is named here.
        response.headers.emplace_back("Content-Security-Policy",
                                      "default-src 'none'; img-src 'self' blob:; style-src 'unsafe-inline'; "
                                      "script-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'; "
                                      "base-uri 'none'; form-action 'none'");
    } else if (request.path == "/stream.mjpg") {
        response.contentType = "multipart/x-mixed-replace; boundary=frame";
        // Following raises the count that update tests: without a follower on this stream, no
        // picture is composed for it.
        response.feed = pictures_.follow();
    } else if (request.path == "/events") {
        response.contentType = "text/event-stream";
        // The rise in this count is what makes update send the newcomer the whole state.
        response.feed = events_.follow();
    } else if (request.path == "/snapshot.png") {
        return snapshot();
    } else if (request.path == "/favicon.ico") {
        return noContent();
    } else {
        return ofHttpResponse::text(404, "Not found");
    }
    return response;
}

ofHttpResponse TrackerPage::carryOut(const PageCommand& command) {
    Tracker& t = tracker_;
    bool done = true;
    switch (command.kind) {
    case PageCommand::Kind::set: {
        TrackerColour colour = t.colour();
        // Changes a copy and offers it whole to setColour. The value is not clamped here; a
        // refusal comes back as false and is answered with 422.
        colour[command.setting] = command.value;
        done = t.setColour(colour);
        break;
    }
    case PageCommand::Kind::step: {
        // Within the page's slider, the setting's whole range: the keys'
        // lower bound for saturation and brightness would pull 255 to 100.
        TrackerColour colour = t.colour();
        int& value = colour[command.setting];
        // `value` refers into the copy, so the clamped result counts only once setColour has taken
        // it. A step down at 0 stays at 0 and is still answered as a success.
        value = std::clamp(value + command.value, 0, trackerSettingLimit(command.setting));
        t.setColour(colour);
        break;
    }
    case PageCommand::Kind::view: done = t.selectView(command.value); break;
    case PageCommand::Kind::pick:
        // During a hold the user clicks on the frozen picture, so the colour has to come from the
        // frame kept with it and not from the live one, which may have moved on.
        done = held_ ? t.pickAt(heldCamera_, command.x, command.y) : t.pickAt(command.x, command.y);
        break;
    case PageCommand::Kind::keep: t.keep(); break;
    case PageCommand::Kind::hold:
        if (command.value != 0 && !held_) {
            // The picture last sent stays; if none was, the frame now.
            if (!pictures_.hasMessage() || picture_.empty()) composePicture();
            // A real copy, since later frames go into the tracker's own image. pickAt and snapshot
            // read it during the hold. A second "hold" while one is on skips this and keeps the
            // first frame.
            t.cameraImage().getCvImage().copyTo(heldCamera_);
        }
        // After a release nothing is sent from here: update composes again at the next new frame.
        held_ = command.value != 0;
        break;
    // Answers directly, as a camera control can fail in more ways than the single 422 below can
    // tell.
    case PageCommand::Kind::camera: return setCameraControl(command.control, command.value);
    case PageCommand::Kind::saveCamera: {
        ofBaseCameraControls* camera = cameraControls();
        if (camera == nullptr || !camera->isCameraOpen()) return ofHttpResponse::text(409, "No camera is open");
        if (!camera->storeSettings()) return ofHttpResponse::text(500, "The camera's settings could not be stored");
        break;
    }
    }
    if (!done) return ofHttpResponse::text(422, "Out of range: nothing changed");
    return noContent();
}

// Through the camera's apply, as the settings dialog puts values back: the
// camera's one rule for automatic modes decides whether the value may go.
ofHttpResponse TrackerPage::setCameraControl(std::uint32_t id, std::int32_t value) {
    ofBaseCameraControls* camera = cameraControls();
    if (camera == nullptr || !camera->isCameraOpen()) return ofHttpResponse::text(409, "No camera is open");
    const std::optional<ofCameraControl> control = camera->getControl(id);
    // A control that exists but is not kept gets the same 404 as one that does not exist.
    if (!control || !control->isKept()) return ofHttpResponse::text(404, "The camera has no such control");
    const std::string name = "\"" + control->name + "\"";
    // Asked before the camera is touched, so a value outside what the control takes changes
    // nothing.
    if (!control->accepts(value)) return ofHttpResponse::text(422, name + " does not take " + std::to_string(value));
    const bool applied = camera->applyControls({{*control, value}});
    // The camera may round or clamp; the list shows what it reports.
    refreshCameraControls();
    if (!applied) return ofHttpResponse::text(502, "The camera refused " + std::to_string(value) + " for " + name);
    // Read back because the control may have turned out inactive. Only an inactive control with
    // another value is a conflict; an active one that rounds 130 to 128 is a success, and the page
    // sees 128 in the refreshed list.
    const std::optional<ofCameraControl> now = camera->getControl(id);
    if (now && now->inactive && now->value != value)
        return ofHttpResponse::text(409, name + " is inactive now: another setting governs it");
    return noContent();
}

ofHttpResponse TrackerPage::snapshot() {
    // The plain camera frame, without the mask, the box or the disc; during a hold, the frozen
    // one, so that the file matches what the page shows.
    const cv::Mat& camera = held_ ? heldCamera_ : tracker_.cameraImage().getCvImage();
    ofHttpResponse response;
    std::vector<unsigned char> png;
    cv::Mat bgr;
    if (camera.empty()) return ofHttpResponse::text(409, "No picture yet");
    // imencode expects blue first, while the tracker's images have red first; without the swap,
    // red and blue would trade places in the file.
    cv::cvtColor(camera, bgr, cv::COLOR_RGB2BGR);
    if (!cv::imencode(".png", bgr, png)) return ofHttpResponse::text(500, "The picture could not be encoded");
    char name[64];
    const std::time_t now = std::time(nullptr);
    // Gives a name such as colortracker-20300131-142530.png in local time. With a four-digit year
    // the header value has 55 characters, within the 64 available.
    std::strftime(name, sizeof name, "attachment; filename=\"colortracker-%Y%m%d-%H%M%S.png\"", std::localtime(&now));
    response.contentType = "image/png";
    response.body.assign(png.begin(), png.end());
    response.headers.emplace_back("Content-Disposition", name);
    return response;
}
