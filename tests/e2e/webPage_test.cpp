// The real program with --http, seen from a real browser (headless
// Chromium): the page shows the picture, a click on it picks the colour the
// window then tracks, a change in the page shows in the window's labels and
// a key in the window shows in the page; Keep survives a restart. On a
// phone's width: the page fits, its steppers keep to the sliders' range,
// Keep says it kept, and a tracker gone or silent shows. And the gate, from
// a plain client: the token on a non-loopback address, a foreign Host or
// Origin, the clients' bound.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "AppUnderTest.h"
#include "BrowserSession.h"
#include "ChildProcess.h"
#include "FreePort.h"
#include "HttpProbe.h"
#include "NetworkNamespace.h"
#include "PollBound.h"
#include "ReadFile.h"
#include "ScreenModel.h"
#include "TempDirectory.h"
#include "trackerPage.h"

namespace {

using View = ScreenModel::View;
using namespace std::chrono_literals;

// A flat disc-free patch on a dim background, as the picture is shown.
const cv::Rect patch(40, 120, 60, 50);

cv::Mat testPicture() {
    cv::Mat picture(240, 320, CV_8UC3, cv::Scalar(30, 40, 60));
    picture(patch).setTo(cv::Scalar(200, 60, 160));
    return picture;
}

std::string settingsScript(const ScreenModel::Settings& s) {
    return "return state !== null && JSON.stringify(state.settings) === JSON.stringify({briWidth:" +
           std::to_string(s.briWidth) + ",hueWidth:" + std::to_string(s.hueWidth) + ",satWidth:" +
           std::to_string(s.satWidth) + ",targetBri:" + std::to_string(s.targetBri) + ",targetHue:" +
           std::to_string(s.targetHue) + ",targetSat:" + std::to_string(s.targetSat) + "})";
}
const std::string showState = "return state && state.settings";

// The mean colour of a rectangle of the page's picture as the browser shows
// it (drawn into a canvas at the stream's own size), and how many of its
// pixels are not black.
const std::string pictureProbe = R"(
  const img = document.getElementById('picture');
  if (!img.naturalWidth) return null;
  const c = document.createElement('canvas');
  c.width = img.naturalWidth; c.height = img.naturalHeight;
  const g = c.getContext('2d'); g.drawImage(img, 0, 0);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  let lit = 0; for (let i = 0; i < d.length; i += 4) if (d[i] + d[i+1] + d[i+2] > 30) lit++;
  const at = (x, y) => { const i = (y * c.width + x) * 4; return [d[i], d[i+1], d[i+2]]; };
  return {width: c.width, height: c.height, lit: lit, patch: at(70, 145), mask: at(390, 145), sum: d.reduce((a, b) => a + b, 0)};
)";
const std::string showPicture = "return (() => {" + pictureProbe + "})()";

// A script that holds once the page shows a picture (p, the probe's answer)
// and `condition` holds for it; a picture not there yet (or loading again)
// is waited for, not an error in the script.
std::string pictureHolds(const std::string& condition) {
    return "const p = (() => {" + pictureProbe + "})(); return p !== null && (" + condition + ")";
}

// The program headless on `source`, with its page on `port`.
ChildProcess::Launch headlessLaunch(const TempDirectory& files, const std::string& source, int port) {
    ChildProcess::Launch launch;
    launch.argv = {COLORTRACKER_BINARY, "--headless", "--source", source, "--http", std::to_string(port)};
    launch.setEnv = {{"XDG_CONFIG_HOME", files.file("config")}};
    launch.unsetEnv = {"DISPLAY"};
    return launch;
}
// Started with its output in `outPath`; done once it says it serves the page.
::testing::AssertionResult startServing(ChildProcess& program, ChildProcess::Launch launch,
                                        const std::string& outPath) {
    launch.stdoutPath = outPath;
    std::string error;
    if (!program.start(launch, error)) return ::testing::AssertionFailure() << error;
    if (!eventually([&] { return readFile(outPath).find("web: serving") != std::string::npos; }))
        return ::testing::AssertionFailure() << "not serving: " << readFile(outPath);
    return ::testing::AssertionSuccess();
}

TEST(WebPage, AClickInThePagePicksTheColourKeysAndPageAgreeAndKeepOutlivesARestart) {
    const ScreenModel model(testPicture());
    const cv::Vec3b hsv = model.hsv().at<cv::Vec3b>(patch.y, patch.x);
    TempDirectory shared("colortracker-web");
    std::string error;
    ASSERT_TRUE(shared.create(error)) << error;
    const int port = freeLoopbackPort(PortKind::tcp);
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";

    // One source file for both runs: the colour is kept by the source's name.
    const std::string source = shared.file("picture.png");
    ASSERT_TRUE(AppUnderTest::writeShownPicture(model.shown(), source));
    AppUnderTest::Options options;
    options.arguments = {"--source", source};
    options.environment["TRACKER_HTTP"] = std::to_string(port);
    options.environment["XDG_CONFIG_HOME"] = shared.file("config");
    auto app = std::make_unique<AppUnderTest>(COLORTRACKER_BINARY);
    ASSERT_TRUE(app->start(options));
    ASSERT_TRUE(app->waitForOutput("web: serving the page at " + address));

    BrowserSession browser;
    ASSERT_TRUE(browser.start());
    ASSERT_TRUE(browser.open(address));
    ASSERT_TRUE(browser.waitFor("return state !== null && state.status.source !== ''", showState));
    // The picture: the patch on the left, an empty mask on the right (the
    // built-in green is nowhere).
    nlohmann::json picture;
    ASSERT_TRUE(browser.waitFor(pictureHolds("p.lit > 1000"), showPicture));
    ASSERT_TRUE(browser.run(pictureProbe, &picture));
    EXPECT_EQ(picture["width"], 640);
    EXPECT_EQ(picture["height"], 240);
    const std::vector<int> patchColour = picture["patch"];
    EXPECT_NEAR(patchColour[0], 200, 12);
    EXPECT_NEAR(patchColour[1], 60, 12);
    EXPECT_NEAR(patchColour[2], 160, 12);
    EXPECT_EQ(picture["mask"], nlohmann::json({0, 0, 0}));

    // A click on the patch in the page: the target is its colour, in the
    // page and in the window, whose mask now holds the patch.
    nlohmann::json shownWidth;
    ASSERT_TRUE(browser.run("return document.getElementById('picture').clientWidth", &shownWidth));
    const double scale = shownWidth.get<double>() / 640;
    ASSERT_TRUE(browser.clickAt("#picture", static_cast<int>((patch.x + 10) * scale), static_cast<int>((patch.y + 10) * scale)));
    ScreenModel::Settings settings{hsv[0], hsv[1], hsv[2], 5, 5, 5};
    EXPECT_TRUE(browser.waitFor(settingsScript(settings), showState));
    EXPECT_TRUE(app->waitForScreen(
        [&](const cv::Mat& client) { return model.differences(client, settings, View::camera, patch); }));
    // The mask in the page holds the patch too.
    EXPECT_TRUE(browser.waitFor(pictureHolds("p.mask[0] > 200"), showPicture));

    // A stepper in the page shows in the window's labels ...
    ASSERT_TRUE(browser.click("#settingRows .row:nth-child(4) button[data-step='1']"));
    settings.hueWidth = 6;
    EXPECT_TRUE(browser.waitFor(settingsScript(settings), showState));
    EXPECT_TRUE(app->waitForScreen(
        [&](const cv::Mat& client) { return model.differences(client, settings, View::camera, patch); }));
    // ... and a key in the window in the page.
    ASSERT_TRUE(app->pressKeys({"g", "g"}));
    settings.satWidth = 7;
    EXPECT_TRUE(browser.waitFor(settingsScript(settings), showState));
    EXPECT_TRUE(browser.waitFor("return document.getElementById('satWidthValue').textContent === '7'"));
    // A view chosen in the page is the window's view.
    ASSERT_TRUE(browser.click("#views button[data-view='3']"));
    EXPECT_TRUE(app->waitForScreen(
        [&](const cv::Mat& client) { return model.differences(client, settings, View::hue, patch); }));
    ASSERT_TRUE(browser.screenshot(shared.file("page.png")));

    // Keep, then a new run: the kept colour from the start.
    ASSERT_TRUE(browser.click("#keep"));
    ASSERT_TRUE(app->waitForOutput("OF: OF_LOG_WARNING: kept "));
    ASSERT_TRUE(app->quitWithEscape());
    app = std::make_unique<AppUnderTest>(COLORTRACKER_BINARY);
    ASSERT_TRUE(app->start(options));
    ASSERT_TRUE(app->waitForOutput("web: serving the page at " + address));
    EXPECT_TRUE(app->waitForScreen(
        [&](const cv::Mat& client) { return model.differences(client, settings, View::camera, patch); }));
    // The page left open finds the new run: its state, and its picture asked for again.
    EXPECT_TRUE(browser.waitFor(settingsScript(settings), showState));
    EXPECT_TRUE(browser.waitFor(pictureHolds("p.lit > 1000 && document.getElementById('picture').src.includes('?')"),
                                showPicture));
    ASSERT_TRUE(browser.open(address));
    EXPECT_TRUE(browser.waitFor(settingsScript(settings), showState));
}

// Headless, tracking a video of a moving disc: the page's picture changes
// from frame to frame, and Hold stops it.
TEST(WebPage, ThePictureFollowsTheFramesAndHoldFreezesIt) {
    TempDirectory files("colortracker-web-video");
    std::string error;
    ASSERT_TRUE(files.create(error)) << error;
    const std::string video = files.file("disc.avi");
    {
        cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(320, 240));
        ASSERT_TRUE(writer.isOpened());
        for (int frame = 0; frame < 60; frame++) {
            cv::Mat bgr(240, 320, CV_8UC3, cv::Scalar(60, 40, 30));
            cv::circle(bgr, cv::Point(60 + 3 * frame, 120), 25, cv::Scalar(0, 200, 255), cv::FILLED);
            writer.write(bgr);
        }
    }
    const int port = freeLoopbackPort(PortKind::tcp);
    ChildProcess program;
    ASSERT_TRUE(startServing(program, headlessLaunch(files, video, port), files.file("out.txt")));
    BrowserSession browser;
    ASSERT_TRUE(browser.start());
    ASSERT_TRUE(browser.open("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_TRUE(browser.waitFor(pictureHolds("true")));
    // Two different pictures seen within the wait.
    ASSERT_TRUE(browser.run("window.firstSum = (() => {" + pictureProbe + "})().sum; return true"));
    EXPECT_TRUE(browser.waitFor(pictureHolds("p.sum !== window.firstSum")));

    ASSERT_TRUE(browser.click("#hold"));
    ASSERT_TRUE(browser.waitFor("return state.held === true && document.getElementById('hold').textContent === 'Release'"));
    // Held: the same picture over several frames' time.
    ASSERT_TRUE(browser.run("window.heldSum = (() => {" + pictureProbe + "})().sum; return true"));
    std::this_thread::sleep_for(300ms);
    nlohmann::json same;
    ASSERT_TRUE(browser.run("return (() => {" + pictureProbe + "})().sum === window.heldSum", &same));
    EXPECT_EQ(same, true);
    program.stop();
}

// A tracker gone: the figures and the picture dimmed, every control
// disabled; and live again: nothing dimmed or disabled, no old message.
const std::string controls = "[...document.querySelectorAll('#settings button, #settings input')]";
const std::string trackerGone =
    "const look = (id) => getComputedStyle(document.getElementById(id)); return " + controls +
    ".every((e) => e.matches(':disabled')) && ['fps', 'latency', 'blob', 'picture'].every((id) => look(id).opacity < 1)"
    " && look('snapshot').pointerEvents === 'none'";
const std::string trackerLive =
    "const look = (id) => getComputedStyle(document.getElementById(id)); return state !== null && " + controls +
    ".every((e) => !e.matches(':disabled')) && ['fps', 'blob', 'picture'].every((id) => look(id).opacity === '1')"
    " && document.getElementById('message').textContent === ''"
    " && document.getElementById('link').textContent === 'live'";
const std::string showLook =
    "const look = (id) => getComputedStyle(document.getElementById(id)); return {link: "
    "document.getElementById('link').textContent, message: document.getElementById('message').textContent, "
    "disabled: " + controls + ".filter((e) => e.matches(':disabled')).length, "
    "picture: look('picture').opacity, fps: look('fps').opacity}";

TEST(WebPage, OnAPhoneThePageFitsStepsInRangeConfirmsKeepAndShowsATrackerGoneOrSilent) {
    TempDirectory files("colortracker-web-phone");
    std::string error;
    ASSERT_TRUE(files.create(error)) << error;
    // A long name, as a venue's files have, and an OSC destination: a status
    // line that must wrap.
    const std::string picture = files.file("stage-left-camera-still-for-the-evening-show.png");
    ASSERT_TRUE(cv::imwrite(picture, testPicture()));
    const int port = freeLoopbackPort(PortKind::tcp);
    ChildProcess::Launch launch = headlessLaunch(files, picture, port);
    launch.argv.insert(launch.argv.end(), {"--osc", "127.0.0.1:" + std::to_string(freeLoopbackPort(PortKind::udp))});
    ChildProcess program;
    ASSERT_TRUE(startServing(program, launch, files.file("out.txt")));

    BrowserSession browser;
    ASSERT_TRUE(browser.start());
    ASSERT_TRUE(browser.resize(390, 844));
    ASSERT_TRUE(browser.open("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_TRUE(browser.waitFor("return state !== null && state.status.source !== ''", showState));
    ASSERT_TRUE(browser.waitFor(pictureHolds("true"), showPicture));

    // + on saturation at 255 (the built-in green's) stays there: once the
    // tracker answered it, a step of the hue shows the settings after both.
    ASSERT_TRUE(browser.run("const send = window.fetch; window.answered = 0;"
                            "window.fetch = (...a) => send(...a).finally(() => window.answered++); return true"));
    ASSERT_TRUE(browser.click("#settingRows .row:nth-child(2) button[data-step='1']"));
    ASSERT_TRUE(browser.waitFor("return window.answered === 1"));
    ASSERT_TRUE(browser.click("#settingRows .row:nth-child(1) button[data-step='1']"));
    EXPECT_TRUE(browser.waitFor(settingsScript({61, 255, 255, 5, 5, 5}), showState));

    // A tap on the patch (mirrored, as the camera's picture is shown): a
    // blob, and the status line at its longest.
    nlohmann::json shownWidth;
    ASSERT_TRUE(browser.run("return document.getElementById('picture').clientWidth", &shownWidth));
    const double scale = shownWidth.get<double>() / 640;
    ASSERT_TRUE(browser.clickAt("#picture", static_cast<int>((320 - patch.x - 10) * scale),
                                static_cast<int>((patch.y + 10) * scale)));
    ASSERT_TRUE(browser.waitFor("return state.status.blob !== null", showState));
    EXPECT_TRUE(browser.fitsWithTouchTargets());

    // Keep says it kept, for a moment.
    const std::string message = "return document.getElementById('message').textContent";
    ASSERT_TRUE(browser.click("#keep"));
    EXPECT_TRUE(browser.waitFor(message + " === 'Colour kept for this source.'", message));
    EXPECT_TRUE(browser.waitFor(message + " === ''", message));

    // The tracker ends: the page shows it is gone, and a command then says
    // the tracker does not answer.
    program.stop();
    EXPECT_TRUE(browser.waitFor(trackerGone, showLook));
    EXPECT_TRUE(browser.fitsWithTouchTargets()) << "with the link's longer word";
    ASSERT_TRUE(browser.run("post({ view: 2 }); return true"));
    EXPECT_TRUE(browser.waitFor(message + " === 'The tracker does not answer.'", message));
    // Back: live, and the old message gone.
    ChildProcess restarted;
    ASSERT_TRUE(startServing(restarted, launch, files.file("restarted.txt")));
    EXPECT_TRUE(browser.waitFor(trackerLive, showLook));

    // A link that falls silent without a word (a network gone): shown once
    // the page has heard nothing for longer than the tracker's keep-alive,
    // which the page's clock, moved on, makes now; live again once it answers.
    ASSERT_EQ(::kill(restarted.pid(), SIGSTOP), 0);
    ASSERT_TRUE(browser.run("window.realNow = Date.now; Date.now = () => window.realNow() + 60000; return true"));
    EXPECT_TRUE(browser.waitFor(trackerGone, showLook));
    ASSERT_TRUE(browser.run("Date.now = window.realNow; return true"));
    ASSERT_EQ(::kill(restarted.pid(), SIGCONT), 0);
    EXPECT_TRUE(browser.waitFor(trackerLive, showLook));
    restarted.stop();
}

// The gate, from a plain HTTP client on the real program, in a network of
// the test's own: every interface needs the token, which the log gives with
// each interface's address; 16 pages at once, their pictures and events
// open, and a command beside them; past the clients' bound, a short page
// that tries again.
TEST(WebPage, WithoutTheTokenOrFromAForeignSiteOrPastTheClientsBoundARequestIsRefused) {
    if (const std::string why = enterOwnNetwork(); !why.empty()) GTEST_SKIP() << why;
    TempDirectory files("colortracker-web-gate");
    std::string error;
    ASSERT_TRUE(files.create(error)) << error;
    const int port = freeLoopbackPort(PortKind::tcp);
    ChildProcess program;
    ChildProcess::Launch launch;
    launch.argv = {COLORTRACKER_BINARY, "--headless", "--source", files.file("none.png"), "--http",
                   "0.0.0.0:" + std::to_string(port)};
    launch.setEnv = {{"XDG_CONFIG_HOME", files.file("config")}};
    launch.stdoutPath = files.file("out.txt");
    ASSERT_TRUE(program.start(launch, error)) << error;
    std::string out;
    ASSERT_TRUE(eventually([&] { return (out = readFile(files.file("out.txt"))).find("?token=") != std::string::npos; }))
        << out;
    const std::size_t at = out.find("?token=") + 7;
    const std::string token = out.substr(at, out.find_first_of(" \n", at) - at);
    EXPECT_EQ(token.size(), 32u) << out;
    EXPECT_NE(out.find("(or http://" + std::string(ownNetworkAddress) + ":" + std::to_string(port) +
                       "/?token=" + token + ")"),
              std::string::npos)
        << out;

    HttpProbe probe(ownNetworkAddress, port);
    EXPECT_EQ(probe.request("GET", "/").status, 403);
    EXPECT_EQ(probe.request("GET", "/events").status, 403);
    EXPECT_EQ(probe.request("POST", "/command", {}, "{\"keep\":true}").status, 403);
    const HttpReply opened = probe.request("GET", "/?token=" + token);
    EXPECT_EQ(opened.status, 200);
    EXPECT_NE(opened.body.find("<title>colortracker</title>"), std::string::npos);
    const std::string cookie = "colortracker-token-" + std::to_string(port) + "=" + token;
    EXPECT_EQ(opened.header("set-cookie").substr(0, cookie.size()), cookie);
    EXPECT_EQ(probe.request("POST", "/command", {{"Cookie", cookie}}, "{\"view\":2}").status, 204);
    EXPECT_EQ(probe.request("GET", "/", {{"Cookie", cookie}, {"Host", "rebound.example:" + std::to_string(port)}}).status,
              403);
    EXPECT_EQ(probe.request("POST", "/command", {{"Cookie", cookie}, {"Origin", "http://attacker.example"}}, "{\"view\":2}")
                  .status,
              403);

    std::vector<std::unique_ptr<HttpProbe>> watchers;
    const auto watch = [&](const char* path) {
        watchers.push_back(std::make_unique<HttpProbe>(ownNetworkAddress, port));
        return watchers.back()->startWatching(path, {{"Cookie", cookie}}).status;
    };
    for (int page = 0; page < 16; page++) {
        EXPECT_EQ(watch("/stream.mjpg"), 200) << "page " << page + 1;
        EXPECT_EQ(watch("/events"), 200) << "page " << page + 1;
    }
    EXPECT_EQ(probe.request("POST", "/command", {{"Cookie", cookie}}, "{\"view\":1}").status, 204);
    while (static_cast<int>(watchers.size()) < TrackerPage::maxClients) ASSERT_EQ(watch("/events"), 200);
    const HttpReply full = probe.request("GET", "/?token=" + token, {{"Accept", "text/html"}});
    EXPECT_EQ(full.status, 503);
    EXPECT_NE(full.body.find("http-equiv=\"refresh\""), std::string::npos) << full.body;
    program.stop();
}

} // namespace
