// The tracker's page over a testApp in this process, served from the
// probe's pump as the program's loop would: the camera's controls as the
// settings dialog has them (inactive ones refused, saved per camera and
// applied at the next start, the automatic mode first); and in a real
// browser on a phone's width, the camera's rows and Save's confirmation.
#include <linux/videodev2.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "BrowserSession.h"
#include "CapturedOutput.h"
#include "FreePort.h"
#include "HttpProbe.h"
#include "V4l2GrabberFixture.h"
#include "testApp.h"

namespace {
using nlohmann::json;

std::string command(HttpProbe& probe, const json& body, int* status = nullptr) {
    const HttpReply reply = probe.request("POST", "/command", {{"Content-Type", "application/json"}}, body.dump());
    if (status != nullptr) *status = reply.status;
    return std::to_string(reply.status) + " " + reply.body;
}

// The newest state event the page has sent on `events`.
json newestState(HttpProbe& events) {
    const std::string text = events.readWatched(1 << 20, std::chrono::milliseconds(300));
    const std::size_t at = text.rfind("data: ");
    if (at == std::string::npos) return json();
    return json::parse(text.substr(at + 6, text.find('\n', at) - at - 6), nullptr, false);
}

class PageCamera : public V4l2GrabberTest {
protected:
    // A window-less testApp whose page serves a grabber on the fake camera.
    std::unique_ptr<testApp> start() {
        TrackerOptions options;
        options.http = std::to_string(freeLoopbackPort(PortKind::tcp));
        auto app = std::make_unique<testApp>(options);
        app->tracker.setGrabber(std::make_unique<ofV4l2Grabber>("/dev/video0", preferences(), fake_));
        CapturedOutput::of([&] { app->setup(); });
        port_ = std::stoi(options.http);
        return app;
    }
    FakeV4l2Device::Control& control(std::uint32_t id) {
        for (FakeV4l2Device::Control& candidate : fake_->node("/dev/video0").controls)
            if (candidate.id == id) return candidate;
        throw std::logic_error("no such control");
    }
    int port_ = 0;
};

TEST_F(PageCamera, ControlsChangeLiveAsTheDialogAllowsAndSavedOnesComeBackAtTheNextStart) {
    fake_->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    std::unique_ptr<testApp> app = start();
    HttpProbe probe("127.0.0.1", port_, [&] { app->update(); });
    HttpProbe events("127.0.0.1", port_, [&] { app->update(); });
    ASSERT_EQ(events.startWatching("/events").status, 200);
    const json state = newestState(events);
    ASSERT_TRUE(state.is_object());
    ASSERT_TRUE(state["hasCamera"].get<bool>());
    json temperature;
    for (const json& listed : state["camera"])
        if (listed["id"] == V4L2_CID_WHITE_BALANCE_TEMPERATURE) temperature = listed;
    ASSERT_TRUE(temperature.is_object()) << state.dump();
    EXPECT_EQ(temperature["inactive"], true);
    EXPECT_EQ(temperature["min"], 2800);
    EXPECT_EQ(temperature["step"], 10);

    // Governed by automatic white balance: refused, and the camera untouched.
    int status = 0;
    EXPECT_EQ(command(probe, {{"camera", V4L2_CID_WHITE_BALANCE_TEMPERATURE}, {"value", 5000}}, &status).substr(0, 3),
              "409");
    EXPECT_EQ(control(V4L2_CID_WHITE_BALANCE_TEMPERATURE).value, 4600);
    EXPECT_EQ(command(probe, {{"camera", V4L2_CID_AUTO_WHITE_BALANCE}, {"value", 0}}), "204 ");
    // Active now: a value between its steps is taken as the camera rounds it.
    EXPECT_EQ(command(probe, {{"camera", V4L2_CID_WHITE_BALANCE_TEMPERATURE}, {"value", 5006}}), "204 ");
    EXPECT_EQ(control(V4L2_CID_WHITE_BALANCE_TEMPERATURE).value, 5010);
    EXPECT_EQ(command(probe, {{"camera", V4L2_CID_WHITE_BALANCE_TEMPERATURE}, {"value", 5000}}), "204 ");
    EXPECT_EQ(control(V4L2_CID_WHITE_BALANCE_TEMPERATURE).value, 5000);
    EXPECT_EQ(command(probe, {{"camera", V4L2_CID_WHITE_BALANCE_TEMPERATURE}, {"value", 9000}}).substr(0, 3), "422");
    EXPECT_EQ(command(probe, {{"camera", 12345}, {"value", 1}}).substr(0, 3), "404");
    // The events show what the camera took, and the control active now.
    bool seen = false;
    for (int i = 0; i < 20 && !seen; i++)
        for (const json& listed : newestState(events).value("camera", json::array()))
            seen = seen || (listed["id"] == V4L2_CID_WHITE_BALANCE_TEMPERATURE && listed["value"] == 5000 &&
                            listed["inactive"] == false);
    EXPECT_TRUE(seen);

    EXPECT_EQ(command(probe, {{"saveCamera", true}}), "204 ");
    const std::optional<std::string> stored = preferences().get(cameraKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_NE(stored->find("White Balance Temperature=5000"), std::string::npos) << *stored;
    EXPECT_NE(stored->find("White Balance, Automatic=0"), std::string::npos) << *stored;
    events.closeWatching();
    CapturedOutput::of([&] { app->exit(); });
    app.reset();

    // The next start, on a camera back at its defaults: the saved values,
    // the automatic mode before the temperature it governs.
    fake_ = std::make_shared<FakeV4l2Device>();
    fake_->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    app = start();
    EXPECT_EQ(control(V4L2_CID_AUTO_WHITE_BALANCE).value, 0);
    EXPECT_EQ(control(V4L2_CID_WHITE_BALANCE_TEMPERATURE).value, 5000);
    CapturedOutput::of([&] { app->exit(); });
}

// Headless Chromium on the page this process serves: the camera's rows
// (sliders, menus, boxes) fit a phone's width with controls a finger can
// hit, and Save camera settings says it saved.
TEST_F(PageCamera, OnAPhoneTheCameraRowsFitAndSaveSaysItSaved) {
    fake_->addNode("/dev/video0").controls = FakeV4l2Device::webcamControls();
    std::unique_ptr<testApp> app = start();
    BrowserSession browser([&] { app->update(); });
    ASSERT_TRUE(browser.start());
    ASSERT_TRUE(browser.resize(390, 844));
    ASSERT_TRUE(browser.open("http://127.0.0.1:" + std::to_string(port_) + "/"));
    ASSERT_TRUE(browser.waitFor("return state !== null && state.camera.length > 0 && "
                                "document.querySelectorAll('#cameraRows select, #cameraRows input').length > 0"));
    EXPECT_TRUE(browser.fitsWithTouchTargets());
    const std::string message = "return document.getElementById('message').textContent";
    ASSERT_TRUE(browser.click("#saveCamera"));
    EXPECT_TRUE(browser.waitFor(message + " === 'Camera settings saved for this camera.'", message));
    EXPECT_TRUE(preferences().get(cameraKey).has_value());
    CapturedOutput::of([&] { app->exit(); });
}

} // namespace
