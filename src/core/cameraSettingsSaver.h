// CameraSettingsSaver: keeps the camera's settings that control messages
// change (a control set, the light locked or unlocked) at a bounded pace.
// Each change is applied to the camera at once; keeping the settings
// rewrites the whole preferences file (two fsyncs and a rename) and logs a
// line, so a controller's fader sending hundreds of sets a second, kept one
// by one, would stop the frames and flood the log.
// Layer: the tracker's core (src/core/).
//
// The rule, that of KeptColourSaver (PacedWrite): a change makes the settings due; poll(),
// called once a pass of the run loop after the pass's control messages,
// keeps them (ofBaseCameraControls::storeSettings, the camera's values as
// they are then) when minimumGapSeconds have passed since the last write.
// So the changes of one pass are one write of the last state, and a flood
// is one write a gap. Each write logs one line for the changes it keeps: the
// first in full, then how many more came and the last of them. A write that
// fails (a full disk) is told through the refusal given, and the next waits
// retryGapSeconds: a failing disk is not asked, nor told of, every second.
// A due write wakes the run loop when its time comes (the saver is one of
// the tracker's wait sources); flush() writes at the end of a run and before
// the camera is replaced.
// Cost: one write per gap at most; a change while one is due copies a line.
#pragma once

#include <functional>
#include <string>

#include "ofBaseCameraControls.h"
#include "pacedWrite.h"

class CameraSettingsSaver {
    struct Changes {
        ofBaseCameraControls* camera;
        std::string first, note, last;
        long more = 0; // after the first
    };

public:
    using Clock = PacedWrite<Changes>::Clock;
    // Told why changes were not kept, in one phrase; the owner logs it.
    using Refusal = std::function<void(const std::string&)>;
    static constexpr double minimumGapSeconds = 1;
    static constexpr double retryGapSeconds = 10;

    explicit CameraSettingsSaver(Refusal refusal, Clock clock = ofSteadySeconds);

    void setClock(Clock clock) { write_.setClock(std::move(clock)); }
    // A change made to `camera`, said as `said` ("\"Gain\" of Cam set to
    // 40"); `note` ends its line after whether it was kept. The camera must
    // outlive the due write (flush() before it goes).
    void changed(ofBaseCameraControls& camera, std::string said, std::string note = "");
    // Keeps the settings when they are due and the gap has passed.
    void poll() { write_.poll(); }
    // Keeps the due settings now, whatever the time.
    void flush() { write_.flush(); }
    bool isDue() const { return write_.isDue(); }

    // Wakes the run loop when a due write's gap has passed.
    ofLoopWaitSource& waitSource() { return write_; }

private:
    // Keeps the camera's settings; false, told through `refusal`, when not.
    static bool store(Changes& changes, const Refusal& refusal);

    PacedWrite<Changes> write_;
};
