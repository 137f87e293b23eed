// The GLUT window's callbacks as GLUT calls them: redraw, keys, mouse,
// reshape and the modal loop, dispatched to a recording application. The
// event loop itself never runs here (it never returns); the tests call the
// callbacks the way GLUT's loop would.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GlTestWindow.h"
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofBaseModal.h"
#include "ofGraphics.h"

namespace {

class RecordingApp : public ofBaseApp {
public:
    std::vector<std::string> events;

    void update() override { events.push_back("update"); }
    void draw() override {
        events.push_back("draw");
        if (drawProbe) drawProbe();
    }
    void keyPressed(int key) override { events.push_back("keyPressed " + std::to_string(key)); }
    void keyReleased(int key) override { events.push_back("keyReleased " + std::to_string(key)); }
    void mousePressed(int x, int y, int button) override {
        events.push_back("mousePressed " + position(x, y) + " button " + std::to_string(button) + " last " +
                         position(mouseX, mouseY));
    }
    void mouseReleased(int x, int y, int button) override {
        events.push_back("mouseReleased " + position(x, y) + " button " + std::to_string(button));
    }
    void mouseReleased() override { events.push_back("mouseReleased"); }
    void mouseDragged(int x, int y, int button) override {
        events.push_back("mouseDragged " + position(x, y) + " button " + std::to_string(button));
    }
    void mouseMoved(int x, int y) override { events.push_back("mouseMoved " + position(x, y)); }
    void windowResized(int w, int h) override { events.push_back("windowResized " + position(w, h)); }

    // Runs inside draw(), before the window swaps buffers.
    void (*drawProbe)() = nullptr;

private:
    static std::string position(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
};

class GlutWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window_.ready()) << window_.error();
        app_ = std::make_shared<RecordingApp>();
        ofSetAppPtr(app_);
    }
    void TearDown() override { ofSetAppPtr(nullptr); }

    GlTestWindow& window_ = GlTestWindow::instance();
    std::shared_ptr<RecordingApp> app_;
};

using Events = std::vector<std::string>;

// Must run before anything else in this process redraws the window.
TEST_F(GlutWindowTest, MouseEventsBeforeTheFirstRedrawAreDropped) {
    ofAppGlutWindow::mouse_cb(0, 0, 10, 20); // GLUT_LEFT_BUTTON, GLUT_DOWN
    ofAppGlutWindow::motion_cb(11, 21);
    ofAppGlutWindow::passive_motion_cb(12, 22);
    ofAppGlutWindow::mouse_cb(0, 1, 13, 23); // GLUT_UP
    EXPECT_EQ(app_->events, Events{});

    ofAppGlutWindow::display_cb();
    app_->events.clear();
    ofAppGlutWindow::mouse_cb(2, 0, 10, 20);
    ofAppGlutWindow::motion_cb(11, 21);
    ofAppGlutWindow::mouse_cb(2, 1, 11, 21);
    ofAppGlutWindow::passive_motion_cb(12, 22);
    EXPECT_EQ(app_->events, (Events{"mousePressed 10,20 button 2 last 0,0", "mouseDragged 11,21 button 2",
                                    "mouseReleased 11,21 button 2", "mouseReleased", "mouseMoved 12,22"}));
    EXPECT_EQ(app_->mouseX, 12);
    EXPECT_EQ(app_->mouseY, 22);
}

TEST_F(GlutWindowTest, RedrawClearsToTheBackgroundAndDrawsInTopLeftPixelCoordinates) {
    app_->drawProbe = [] {
        ofSetHexColor(0xFF0000);
        ofRect(0, 0, 3, 2);
        GlTestWindow::instance().readBack();
    };
    ofBackground(0, 0, 255);
    ofAppGlutWindow::display_cb();
    ofBackground(0, 0, 0);
    EXPECT_EQ(app_->events, Events{"draw"});
    EXPECT_EQ(window_.rgb(0, 0), 0xFF0000u);
    EXPECT_EQ(window_.rgb(2, 1), 0xFF0000u);
    EXPECT_EQ(window_.rgb(3, 0), 0x0000FFu);
    EXPECT_EQ(window_.rgb(0, 2), 0x0000FFu);
    EXPECT_EQ(window_.rgb(GlTestWindow::width - 1, GlTestWindow::height - 1), 0x0000FFu);
}

TEST_F(GlutWindowTest, IdleUpdatesTheApplication) {
    ofAppGlutWindow::idle_cb();
    EXPECT_EQ(app_->events, Events{"update"});
}

TEST_F(GlutWindowTest, KeysArriveAsCharacterCodesOrAs256PlusGlutsCode) {
    ofSetEscapeQuitsApp(false);
    ofAppGlutWindow::keyboard_cb('a', 0, 0);
    ofAppGlutWindow::keyboard_cb('A', 0, 0);
    ofAppGlutWindow::keyboard_cb(0xE9, 0, 0); // a Latin-1 letter stays unsigned
    EXPECT_TRUE(ofGetKeyPressed('a'));
    ofAppGlutWindow::keyboard_up_cb('a', 0, 0);
    EXPECT_FALSE(ofGetKeyPressed('a'));
    ofAppGlutWindow::special_key_cb(100, 0, 0); // GLUT_KEY_LEFT
    ofAppGlutWindow::special_key_up_cb(100, 0, 0);
    ofAppGlutWindow::keyboard_cb(27, 0, 0); // Escape, with escape-quits off
    ofSetEscapeQuitsApp(true);
    EXPECT_EQ(app_->events, (Events{"keyPressed 97", "keyPressed 65", "keyPressed 233", "keyReleased 97",
                                    "keyPressed 356", "keyReleased 356", "keyPressed 27"}));
}

TEST_F(GlutWindowTest, ResizeToNothingIsReportedAndRedrawsWithoutFailing) {
    ofAppGlutWindow* glutWindow = static_cast<ofAppGlutWindow*>(ofGetWindowPtr());
    ofAppGlutWindow::resize_cb(0, 0);
    EXPECT_EQ(glutWindow->getWidth(), 0);
    ofAppGlutWindow::display_cb();
    ofAppGlutWindow::resize_cb(GlTestWindow::width, GlTestWindow::height);
    EXPECT_EQ(glutWindow->getWidth(), GlTestWindow::width);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(app_->events, (Events{"windowResized 0,0", "draw", "windowResized 400,300"}));
}

// Delivers scripted window events from inside the modal loop, as GLUT would
// while the loop pumps events, and finishes on the key 'q'.
class ScriptedModal : public ofBaseModal {
public:
    std::vector<int> keys;
    int updates = 0;
    int draws = 0;

    void update() override {
        ++updates;
        if (updates == 1) {
            ofAppGlutWindow::keyboard_cb(27, 0, 0);
            ofAppGlutWindow::special_key_cb(101, 0, 0); // GLUT_KEY_UP
            ofAppGlutWindow::mouse_cb(0, 0, 5, 5);
        }
        if (updates == 3) {
            // The key after 'q' in the same batch is the application's.
            ofAppGlutWindow::keyboard_cb('q', 0, 0);
            ofAppGlutWindow::keyboard_cb('a', 0, 0);
        }
    }
    void draw() override { ++draws; }
    void keyPressed(int key) override {
        keys.push_back(key);
        finished_ = key == 'q';
    }
    bool isFinished() const override { return finished_; }

private:
    bool finished_ = false;
};

TEST_F(GlutWindowTest, ModalLoopTakesTheKeysAndRedrawsUntilFinished) {
    ofAppGlutWindow::display_cb(); // mouse events count from here on
    app_->events.clear();
    ScriptedModal modal;
    EXPECT_TRUE(ofRunModal(modal));
    // Escape went to the dialog and did not end the program.
    EXPECT_EQ(modal.keys, (std::vector<int>{27, 357, 'q'}));
    EXPECT_EQ(modal.updates, 3);
    EXPECT_GE(modal.draws, 2);
    // No input, update or draw reached the application meanwhile; only the
    // window's size (the first reshape may arrive now) is passed on.
    for (const std::string& event : app_->events) EXPECT_EQ(event.rfind("windowResized", 0), 0u) << event;

    app_->events.clear();
    ofAppGlutWindow::idle_cb();
    ofAppGlutWindow::mouse_cb(0, 0, 5, 5);
    ofAppGlutWindow::display_cb();
    EXPECT_EQ(app_->events, (Events{"keyPressed 97", "update", "mousePressed 5,5 button 0 last 0,0", "draw"}));
}

// The key that opened the modal is let go while it runs: the application
// hears of it once the modal has ended, and the key no longer counts as held.
TEST_F(GlutWindowTest, KeyReleasedWhileAModalRunsReachesTheApplicationAfterIt) {
    ofAppGlutWindow::display_cb();
    ofAppGlutWindow::keyboard_cb('p', 0, 0);
    app_->events.clear();
    struct ReleasingModal : ofBaseModal {
        int updates = 0;
        void update() override {
            if (++updates == 1) ofAppGlutWindow::keyboard_up_cb('p', 0, 0);
        }
        void draw() override {}
        void keyPressed(int) override {}
        bool isFinished() const override { return updates >= 2; }
    } modal;
    EXPECT_TRUE(ofRunModal(modal));
    EXPECT_TRUE(ofGetKeyPressed('p')); // nothing reached the application inside the loop
    for (const std::string& event : app_->events) EXPECT_EQ(event.rfind("windowResized", 0), 0u) << event;

    app_->events.clear();
    ofAppGlutWindow::idle_cb();
    EXPECT_EQ(app_->events, (Events{"keyReleased 112", "update"}));
    EXPECT_FALSE(ofGetKeyPressed('p'));
}

TEST(GlutWindowWithoutDisplay, SetupExitsWithOneLineNamingTheWaysOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* display; // nullptr: unset
        const char* wayOut;
        const char* line;
    } cases[] = {
        {nullptr, "", "^OF: OF_LOG_ERROR: no display: set DISPLAY to an X11 display \\(for example run under Xvfb\\)\n$"},
        {"", "or run it headless",
         "^OF: OF_LOG_ERROR: no display: set DISPLAY to an X11 display \\(for example run under Xvfb\\), or run it "
         "headless\n$"},
        // A socket path no display listens on, whatever runs on this machine
        // (without it freeglut's own line would say nothing of what to do).
        {"/nonexistent/colortracker-test:0", "or run it headless",
         "^OF: OF_LOG_ERROR: cannot open the X display /nonexistent/colortracker-test:0: set DISPLAY to an X11 "
         "display \\(for example run under Xvfb\\), or run it headless\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EXIT(
            {
                if (c.display == nullptr) {
                    unsetenv("DISPLAY");
                } else {
                    setenv("DISPLAY", c.display, 1);
                }
                static ofAppGlutWindow glutWindow("colortracker", c.wayOut);
                ofSetupOpenGL(&glutWindow, 100, 100, OF_WINDOW);
            },
            ::testing::ExitedWithCode(1), c.line);
    }
}

} // namespace
