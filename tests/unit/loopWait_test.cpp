// The run loop's sleep: when it must redraw, and what ends a sleep (a
// readable descriptor, a due time) with the sources registered. Each sleep
// is made in a child process and waited for with a bound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ChildProcess.h"
#include "ofLoopWait.h"

namespace {
// A source whose answers the test sets.
class ScriptedSource : public ofLoopWaitSource {
public:
    ScriptedSource() { ofAddLoopWaitSource(this); }
    ~ScriptedSource() override { ofRemoveLoopWaitSource(this); }
    bool broughtNews() const override { return news; }
    bool nextWakeUp(ofWakeUp& wakeUp) const override {
        wakeUp = next;
        return canTell;
    }
    bool news = false, canTell = true;
    ofWakeUp next;
};

// A pipe, closed at the end of the test.
struct Pipe {
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe() {
        close(ends[0]);
        close(ends[1]);
    }
    int ends[2] = {-1, -1};
};
} // namespace

TEST(LoopWait, RedrawsWithoutSourcesOnNewsAndWhenASourceCannotTell) {
    EXPECT_TRUE(ofLoopMustRedraw()) << "an application without sources may animate";
    ScriptedSource camera, file;
    EXPECT_FALSE(ofLoopMustRedraw());
    file.news = true;
    EXPECT_TRUE(ofLoopMustRedraw());
    file.news = false;
    camera.canTell = false;
    EXPECT_TRUE(ofLoopMustRedraw());
}

namespace {
// Sleeps on `windowFd` in a child process, which exits with `woken()`:
// whether the sleep ended when it should. A sleep that misses what should
// end it would never return; it fails here, at the bound.
void expectSleepEnds(int windowFd, const std::function<bool()>& woken, const char* what) {
    ChildProcess sleeper;
    std::string error;
    ASSERT_TRUE(sleeper.startCall(
        [&] {
            ofLoopSleep(windowFd);
            return woken() ? 0 : 1;
        },
        error))
        << error;
    const std::optional<ChildProcess::ExitStatus> ended = sleeper.waitForExit(std::chrono::seconds(5));
    ASSERT_TRUE(ended) << "the sleep did not end within 5 s: " << what;
    EXPECT_TRUE(ended->succeeded()) << "the sleep ended too early: " << what;
}
} // namespace

TEST(LoopWait, SleepEndsWhenTheWindowOrASourceDescriptorIsReadable) {
    Pipe window, device;
    ScriptedSource camera;
    camera.next.fd = device.ends[0];
    for (int written : {window.ends[1], device.ends[1]}) {
        ASSERT_EQ(write(written, "x", 1), 1);
        expectSleepEnds(window.ends[0], [] { return true; },
                        written == window.ends[1] ? "the window readable" : "a source's descriptor readable");
        char byte;
        ASSERT_EQ(read(written == window.ends[1] ? window.ends[0] : device.ends[0], &byte, 1), 1);
    }
}

TEST(LoopWait, SleepEndsAtTheEarliestDueTime) {
    Pipe window;
    ScriptedSource later, sooner, none;
    later.next.dueSeconds = ofSteadySeconds() + 3600;
    sooner.next.dueSeconds = ofSteadySeconds() + 0.02;
    const double due = sooner.next.dueSeconds;
    expectSleepEnds(window.ends[0], [due] { return ofSteadySeconds() >= due; }, "the sooner due time");

    // Overdue: back at once.
    sooner.next.dueSeconds = ofSteadySeconds() - 1;
    expectSleepEnds(window.ends[0], [] { return true; }, "a due time passed already");
}
