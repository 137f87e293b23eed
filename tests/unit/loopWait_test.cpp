// The run loop's sleep: when the next pass is due at once, and what ends a
// sleep (a readable descriptor, a due time) with the sources added. Each
// sleep is made in a child process and waited for with a bound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ChildProcess.h"
#include "ofLoopWait.h"

namespace {
// A source whose answers the test sets, on the loop it is given.
class ScriptedSource : public ofLoopWaitSource {
public:
    explicit ScriptedSource(ofEventLoop& loop) : loop_(loop) { loop_.add(*this); }
    ~ScriptedSource() override { loop_.remove(*this); }
    bool broughtNews() const override { return news; }
    bool nextWakeUp(ofWakeUp& wakeUp) const override {
        wakeUp = next;
        return canTell;
    }
    bool news = false, canTell = true;
    ofWakeUp next;

private:
    ofEventLoop& loop_;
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

TEST(LoopWait, NextPassDueWithoutSourcesOnNewsWhenASourceCannotTellAndAfterExit) {
    ofEventLoop loop;
    EXPECT_TRUE(loop.nextPassIsDue()) << "an application without sources may animate";
    ScriptedSource camera(loop), file(loop);
    EXPECT_FALSE(loop.nextPassIsDue());
    file.news = true;
    EXPECT_TRUE(loop.nextPassIsDue());
    file.news = false;
    camera.canTell = false;
    EXPECT_TRUE(loop.nextPassIsDue());
    camera.canTell = true;

    loop.exit(3);
    loop.exit(0);
    EXPECT_TRUE(loop.exitRequested());
    EXPECT_EQ(loop.exitStatus(), 3) << "the first exit's status stands";
    EXPECT_TRUE(loop.nextPassIsDue()) << "the owner leaves at its next look";
}

namespace {
// Sleeps on `windowFd` in a child process, which exits with `woken()`:
// whether the sleep ended when it should. A sleep that misses what should
// end it would never return; it fails here, at the bound.
void expectSleepEnds(ofEventLoop& loop, int windowFd, const std::function<bool()>& woken, const char* what) {
    ChildProcess sleeper;
    std::string error;
    ASSERT_TRUE(sleeper.startCall(
        [&] {
            loop.sleep(windowFd);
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
    ofEventLoop loop;
    ScriptedSource camera(loop);
    camera.next.fd = device.ends[0];
    for (int written : {window.ends[1], device.ends[1]}) {
        ASSERT_EQ(write(written, "x", 1), 1);
        expectSleepEnds(loop, window.ends[0], [] { return true; },
                        written == window.ends[1] ? "the window readable" : "a source's descriptor readable");
        char byte;
        ASSERT_EQ(read(written == window.ends[1] ? window.ends[0] : device.ends[0], &byte, 1), 1);
    }
}

TEST(LoopWait, SleepEndsAtTheEarliestDueTime) {
    Pipe window;
    ofEventLoop loop;
    ScriptedSource later(loop), sooner(loop), none(loop);
    later.next.dueSeconds = ofSteadySeconds() + 3600;
    sooner.next.dueSeconds = ofSteadySeconds() + 0.02;
    const double due = sooner.next.dueSeconds;
    expectSleepEnds(loop, window.ends[0], [due] { return ofSteadySeconds() >= due; }, "the sooner due time");

    // Overdue: back at once.
    sooner.next.dueSeconds = ofSteadySeconds() - 1;
    expectSleepEnds(loop, window.ends[0], [] { return true; }, "a due time passed already");
}
