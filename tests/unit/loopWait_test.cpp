// The run loop's sleep: when it must redraw, and what ends a sleep (a
// readable descriptor, a due time) with the sources registered.
#include <gtest/gtest.h>

#include <unistd.h>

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

TEST(LoopWait, SleepEndsWhenTheWindowOrASourceDescriptorIsReadable) {
    Pipe window, device;
    ScriptedSource camera;
    camera.next.fd = device.ends[0];
    for (int written : {window.ends[1], device.ends[1]}) {
        ASSERT_EQ(write(written, "x", 1), 1);
        ofLoopSleep(window.ends[0]); // would block for ever otherwise; ctest's timeout bounds it
        char byte;
        ASSERT_EQ(read(written == window.ends[1] ? window.ends[0] : device.ends[0], &byte, 1), 1);
    }
}

TEST(LoopWait, SleepEndsAtTheEarliestDueTime) {
    Pipe window;
    ScriptedSource later, sooner, none;
    later.next.dueSeconds = ofSteadySeconds() + 3600;
    sooner.next.dueSeconds = ofSteadySeconds() + 0.02;
    ofLoopSleep(window.ends[0]);
    EXPECT_GE(ofSteadySeconds(), sooner.next.dueSeconds);

    // Overdue: back at once.
    sooner.next.dueSeconds = ofSteadySeconds() - 1;
    ofLoopSleep(window.ends[0]);
    SUCCEED();
}
