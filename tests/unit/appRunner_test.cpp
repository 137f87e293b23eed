// Start-up, event dispatch and the exit path of ofRunApp, over a scripted
// window that plays the event loop's part (no display needed). Whole runs
// are death tests, in a freshly started copy of this program, whose status
// is the one ofRunApp returns.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "CapturedOutput.h"
#include "ofAppRunner.h"
#include "ofBaseModal.h"

namespace {

void trace(const char* line) { std::fprintf(stderr, "%s\n", line); }

class TracingApp : public ofBaseApp {
public:
    TracingApp() {
        mouseX = 7;
        mouseY = 8;
    }
    ~TracingApp() override { trace("destroyed"); }
    void setup() override { trace("setup"); }
    void update() override { trace("update"); }
    void exit() override { trace("exit"); }
    void keyPressed(int key) override {
        std::fprintf(stderr, "keyPressed %d, last mouse %d,%d\n", key, mouseX, mouseY);
    }
    void mousePressed(int x, int y, int) override {
        std::fprintf(stderr, "mousePressed %d,%d, last mouse %d,%d\n", x, y, mouseX, mouseY);
    }
};

// Plays a short event sequence in place of the event loop; Escape asks it to
// end, and the events after it in the same batch reach no one.
class ScriptedWindow : public ofAppBaseWindow {
public:
    void setupOpenGL(int width, int height, int screenMode) override {
        std::fprintf(stderr, "window %dx%d mode %d\n", width, height, screenMode);
    }
    void runAppViaInfiniteLoop(ofBaseApp*) override {
        ofNotifySetup();
        ofNotifyUpdate();
        ofNotifyMousePressed(3, 4, 0);
        ofNotifyKeyPressed('a');
        ofNotifyKeyPressed(27);
        ofNotifyKeyPressed('b');
        ofNotifyMousePressed(5, 6, 0);
        trace("loop returns");
    }
    void exitLoop() override { trace("exitLoop"); }
    bool runModal(ofBaseModal&) override { return false; }
    int getWidth() const override { return 0; }
    int getHeight() const override { return 0; }
};

TEST(AppRunnerDeathTest, EscapeEndsTheProgramAfterTheAppAndTheListenersSawIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static ScriptedWindow window;
            ofSetupOpenGL(&window, 720, 380, OF_WINDOW);
            ofAddKeyPressedListener([](int key) { std::fprintf(stderr, "listener %d\n", key); });
            ofAddExitListener([] { trace("exit listener"); });
            std::exit(ofRunApp(new TracingApp));
        },
        ::testing::ExitedWithCode(0),
        "^window 720x380 mode 0\n"
        "setup\n"
        "update\n"
        "mousePressed 3,4, last mouse 0,0\n"
        "keyPressed 97, last mouse 3,4\n"
        "listener 97\n"
        "keyPressed 27, last mouse 3,4\n"
        "listener 27\n"
        "exitLoop\n"
        // ofRunApp ends the app and deletes it itself, before main returns.
        "loop returns\n"
        "exit\n"
        "exit listener\n"
        "destroyed\n$");
}

TEST(AppRunnerDeathTest, RunWithoutAWindowFailsWithOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(ofRunApp(new TracingApp)), ::testing::ExitedWithCode(1),
                "^OF: OF_LOG_FATAL_ERROR: ofRunApp: no window, call ofSetupOpenGL first\n"
                "exit\n"
                "destroyed\n$");
}

TEST(AppRunner, EscapeWithEscapeQuitsOffOnlyReachesTheApp) {
    CapturedOutput output = CapturedOutput::of([] {
        ofSetAppPtr(std::make_shared<TracingApp>());
        ofSetEscapeQuitsApp(false);
        ofNotifyKeyPressed(27);
        ofSetEscapeQuitsApp(true);
        ofSetAppPtr(nullptr);
    });
    EXPECT_EQ(output.err, "keyPressed 27, last mouse 7,8\ndestroyed\n");
}

TEST(AppRunner, ModalWithoutAWindowDoesNotRun) {
    struct NeverFinished : ofBaseModal {
        void update() override {}
        void draw() override {}
        void keyPressed(int) override {}
        bool isFinished() const override { return false; }
    } modal;
    EXPECT_FALSE(ofRunModal(modal));
}

} // namespace
