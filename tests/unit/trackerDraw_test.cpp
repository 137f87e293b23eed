// The tracker's drawing costs texture uploads only for pictures that changed
// and are shown: a new frame costs at most two (the shown view and the mask),
// a frame without a new picture none.
#include <gtest/gtest.h>

#include "GlTestWindow.h"
#include "TrackerHarness.h"
#include "ofTexture.h"

namespace {
long uploadsDuring(testApp& app) {
    GlTestWindow::instance().beginFrame();
    const long before = ofTexture::uploadCount();
    app.draw();
    return ofTexture::uploadCount() - before;
}
} // namespace

TEST(TrackerDraw, UploadsOnlyChangedPicturesThatAreShown) {
    GlTestWindow& window = GlTestWindow::instance();
    ASSERT_TRUE(window.ready()) << window.error();
    TrackerHarness harness;
    testApp& app = *harness.app;
    MirroredFrame frame = harness.blankFrame({20, 40, 60});
    frame.fillRect(100, 100, 30, 30, {0, 255, 0});

    EXPECT_EQ(uploadsDuring(app), 2) << "first draw: the camera view and the mask";
    EXPECT_EQ(uploadsDuring(app), 0) << "no new frame";

    harness.process(frame);
    EXPECT_EQ(uploadsDuring(app), 2) << "new frame: the camera view and the mask";
    app.update();
    EXPECT_EQ(uploadsDuring(app), 0) << "update without a new frame";

    const struct {
        int key;
        long uploads;
    } views[] = {{'2', 1}, {'3', 1}, {'4', 1}, {'1', 0}, {'2', 0}};
    for (const auto& view : views) {
        app.keyPressed(view.key);
        EXPECT_EQ(uploadsDuring(app), view.uploads) << "after key " << static_cast<char>(view.key);
    }
    harness.process(frame);
    EXPECT_EQ(uploadsDuring(app), 2) << "new frame while the HSV view is shown";
}
