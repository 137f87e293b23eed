// ofCameraSettingsDialog: the settings session, the dialog's keys and its
// drawing (see ofCameraSettingsDialog.h). Layer: ui. A key that changes a value costs one
// control write and a re-read of all controls, since flags change with the
// automatic modes: 21 ioctls with the seven controls of a typical webcam
// (measured on the scripted camera; a UVC camera answers each over USB).
#include "ofCameraSettingsDialog.h"

#include <algorithm>
#include <utility>

#include "ofAppBaseWindow.h"
#include "ofAppRunner.h"
#include "ofBitmapFont.h"
#include "ofFixedTexts.h"
#include "ofGraphics.h"
#include "ofKeys.h"
#include "ofLog.h"

namespace {
// Layout in window pixels; the picture takes the top-left corner at the
// size of the source's frames, as in the application's own view, the list
// of controls to its right, the details below it.
const int margin = 8;
const int titleBaseline = 18;
const int firstRowTop = 28;
const int rowHeight = ofBitmapFontCellHeight + 2;
const int detailsGap = 22;
const int helpHeight = 24;
const char* const helpLine = "Up/Down: choose  Left/Right: change  PgUp/PgDn: x10  Enter: keep  Esc: cancel";

struct Colour {
    int r, g, b;
};
const Colour backdrop{24, 24, 28};
const Colour noPicture{48, 48, 48};
const Colour highlight{40, 70, 140};
const Colour plainText{220, 220, 220};
const Colour greyedText{110, 110, 110};
const Colour titleText{255, 255, 255};
const Colour warningText{255, 90, 90};

void setColour(const Colour& colour) { ofSetColor(colour.r, colour.g, colour.b); }

// The values a boolean or menu offers, in order; menus may skip indices.
std::vector<std::int32_t> choicesOf(const ofCameraControl& control) {
    std::vector<std::int32_t> choices;
    if (control.type == ofCameraControl::Type::menu) {
        for (const auto& item : control.menuItems) choices.push_back(item.first);
    } else {
        choices.push_back(control.minimum);
        if (control.maximum != control.minimum) choices.push_back(control.maximum);
    }
    return choices;
}

// The value `steps` steps away: integers clamp to their range; choices cycle
// and move one choice whatever the count, since ten turns round a short list
// mean nothing.
std::int32_t steppedValue(const ofCameraControl& control, int steps) {
    if (control.type == ofCameraControl::Type::integer) {
        if (control.maximum < control.minimum) return control.value;
        std::int64_t value = std::int64_t{control.value} + std::int64_t{steps} * std::max(control.step, 1);
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(std::max<std::int64_t>(value, control.minimum), control.maximum));
    }
    std::vector<std::int32_t> choices = choicesOf(control);
    if (choices.empty()) return control.value;
    auto current = std::find(choices.begin(), choices.end(), control.value);
    if (current == choices.end()) return steps > 0 ? choices.front() : choices.back();
    std::size_t count = choices.size();
    std::size_t index = static_cast<std::size_t>(current - choices.begin());
    return choices[(index + (steps > 0 ? 1 : count - 1)) % count];
}

std::string valueText(const ofCameraControl& control) {
    switch (control.type) {
    case ofCameraControl::Type::boolean: return control.value != 0 ? "on" : "off";
    case ofCameraControl::Type::menu:
        for (const auto& item : control.menuItems)
            if (item.first == control.value) return item.second;
        return std::to_string(control.value);
    default:
        return std::to_string(control.value) + "  [" + std::to_string(control.minimum) + ".." +
               std::to_string(control.maximum) + " step " + std::to_string(control.step) + "]";
    }
}

// Puts back the values from before the dialog that changed since, through
// the camera's apply, which leaves to its automatic mode a value that one
// governs again.
void restoreControls(ofBaseCameraControls& camera, const std::vector<ofCameraControl>& before) {
    const std::vector<ofCameraControl> now = camera.listControls();
    ofCameraControlValues changed;
    for (const ofCameraControl& old : before) {
        auto current = std::find_if(now.begin(), now.end(), [&old](const auto& c) { return c.id == old.id; });
        if (old.isKept() && current != now.end() && current->value != old.value)
            changed.emplace_back(*current, old.value);
    }
    camera.applyControls(changed);
}
} // namespace

bool ofCameraSettingsDialog::run(ofBaseVideoGrabber& source, ofBaseCameraControls& camera,
                                 const ofModalRunner& runModal) {
    if (!camera.isCameraOpen()) {
        ofLog(OF_LOG_ERROR, "videoSettings: no camera is open");
        return false;
    }
    // The dialog shows the live picture, so capture runs while it is open.
    camera.applyStoredSettings();

    ofCameraSettingsDialog dialog(source, camera);
    if (!runModal(dialog) || !dialog.isConfirmed()) {
        ofLog(OF_LOG_ERROR, ofFixedText::dialogNotConfirmed);
        restoreControls(camera, dialog.valuesBefore_);
        return false;
    }
    return camera.storeSettings();
}

ofCameraSettingsDialog::ofCameraSettingsDialog(ofBaseVideoGrabber& source, ofBaseCameraControls& camera)
    : source_(source), camera_(camera), valuesBefore_(camera.listControls()),
      pictureWidth_(std::max(source.getWidth(), 0)), pictureHeight_(std::max(source.getHeight(), 0)),
      listX_(pictureWidth_ + margin), cameraConnected_(camera.isCameraOpen()),
      frameWaiting_(source.getPixels() != nullptr) {
    refreshControls();
}

void ofCameraSettingsDialog::windowLost() { restoreControls(camera_, valuesBefore_); }

// ---------------------------------------------------------------- controls

void ofCameraSettingsDialog::refreshControls() {
    std::vector<ofCameraControl> listed = camera_.listControls();
    listed.erase(std::remove_if(listed.begin(), listed.end(), [](const auto& c) { return !c.hasValue(); }),
                 listed.end());
    controls_ = std::move(listed);
    auto same = std::find_if(controls_.begin(), controls_.end(),
                             [this](const ofCameraControl& c) { return c.id == selectedId_ && !c.readOnly; });
    if (same == controls_.end())
        same = std::find_if(controls_.begin(), controls_.end(), [](const ofCameraControl& c) { return !c.readOnly; });
    selected_ = static_cast<std::size_t>(same - controls_.begin());
    if (hasSelection()) selectedId_ = controls_[selected_].id;
}

bool ofCameraSettingsDialog::hasSelection() const { return selected_ < controls_.size(); }

void ofCameraSettingsDialog::moveSelection(int direction) {
    if (!hasSelection()) return;
    const long count = static_cast<long>(controls_.size());
    for (long next = static_cast<long>(selected_) + direction; next >= 0 && next < count; next += direction) {
        const ofCameraControl& control = controls_[static_cast<std::size_t>(next)];
        if (control.readOnly) continue;
        selected_ = static_cast<std::size_t>(next);
        selectedId_ = control.id;
        return;
    }
}

void ofCameraSettingsDialog::changeSelected(int steps) {
    if (!cameraConnected_ || !hasSelection()) return;
    const ofCameraControl& control = controls_[selected_];
    std::int32_t wanted = steppedValue(control, steps);
    if (wanted == control.value) return;
    // The camera may round, clamp or refuse: the list shows what it reports.
    camera_.setControl(control.id, wanted);
    refreshControls();
}

// ---------------------------------------------------------------- modal loop

void ofCameraSettingsDialog::update() {
    source_.update();
    if (source_.isFrameNew()) frameWaiting_ = true;
    bool open = camera_.isCameraOpen();
    if (open == cameraConnected_) return;
    cameraConnected_ = open;
    // Gone: the last list stays, greyed. Back: its values may have changed.
    if (open) refreshControls();
}

void ofCameraSettingsDialog::keyPressed(int key) {
    switch (key) {
    case OF_KEY_RETURN:
        confirmed_ = true;
        finished_ = true;
        break;
    case OF_KEY_ESC: finished_ = true; break;
    case OF_KEY_UP: moveSelection(-1); break;
    case OF_KEY_DOWN: moveSelection(1); break;
    case OF_KEY_LEFT:
    case '-': changeSelected(-1); break;
    case OF_KEY_RIGHT:
    case '+': changeSelected(1); break;
    case OF_KEY_PAGE_UP: changeSelected(10); break;
    case OF_KEY_PAGE_DOWN: changeSelected(-10); break;
    default: break; // any other key changes nothing
    }
}

// ---------------------------------------------------------------- drawing

void ofCameraSettingsDialog::draw() {
    // Without a window there is nothing to draw on.
    const ofAppBaseWindow* window = ofGetWindowPtr();
    if (window == nullptr) return;
    int width = window->getWidth();
    int height = window->getHeight();
    ofPushStyle();
    ofFill();
    // An own backdrop, whatever background the application chose.
    setColour(backdrop);
    ofRect(0, 0, static_cast<float>(std::max(width, 0)), static_cast<float>(std::max(height, 0)));
    drawPicture();
    drawControlList(width, height);
    drawSelectedDetails();
    setColour(plainText);
    ofDrawBitmapString(helpLine, margin, static_cast<float>(height - margin));
    ofPopStyle();
}

void ofCameraSettingsDialog::uploadNewestFrame() {
    const unsigned char* pixels = source_.getPixels();
    int width = source_.getWidth(), height = source_.getHeight();
    if (!frameWaiting_ || pixels == nullptr || width <= 0 || height <= 0) return;
    picture_.loadData(pixels, width, height, 3, width * 3);
    frameWaiting_ = false;
}

void ofCameraSettingsDialog::drawPicture() {
    uploadNewestFrame();
    if (picture_.isAllocated()) {
        ofSetColor(255, 255, 255);
        picture_.draw(0, 0, pictureWidth_, pictureHeight_);
    } else {
        setColour(noPicture);
        ofRect(0, 0, pictureWidth_, pictureHeight_);
        setColour(plainText);
        ofDrawBitmapString("waiting for the camera's picture", margin, pictureHeight_ / 2);
    }
}

// One line per control: the name in a column (cut when the window is too
// narrow for it and the value), then the value.
std::vector<std::string> ofCameraSettingsDialog::formatRows(int columns) const {
    std::size_t longestName = 0, longestValue = 0;
    for (const ofCameraControl& control : controls_) {
        longestName = std::max(longestName, control.name.size());
        longestValue = std::max(longestValue, valueText(control).size());
    }
    const std::size_t minimumName = 8;
    std::size_t room = columns > 0 ? static_cast<std::size_t>(columns) : 0;
    std::size_t nameWidth = room > longestValue + 2 ? room - longestValue - 2 : 0;
    nameWidth = std::min(longestName, std::max(nameWidth, minimumName));
    std::vector<std::string> rows;
    for (const ofCameraControl& control : controls_) {
        std::string name = control.name.substr(0, nameWidth);
        name.resize(nameWidth, ' ');
        rows.push_back(name + "  " + valueText(control));
    }
    return rows;
}

void ofCameraSettingsDialog::drawControlList(int windowWidth, int windowHeight) {
    setColour(titleText);
    ofDrawBitmapString("Camera settings", listX_, titleBaseline);
    if (controls_.empty()) {
        setColour(greyedText);
        ofDrawBitmapString("(no adjustable controls)", listX_, firstRowTop + ofBitmapFontAscent);
        return;
    }
    int rowsThatFit = std::max(1, (windowHeight - helpHeight - firstRowTop) / rowHeight);
    std::size_t visible = static_cast<std::size_t>(rowsThatFit);
    // Scroll just enough to keep the selection in view, and no further than
    // the last row needs (the window may have grown).
    if (hasSelection()) {
        if (selected_ < firstVisibleRow_) firstVisibleRow_ = selected_;
        if (selected_ >= firstVisibleRow_ + visible) firstVisibleRow_ = selected_ - visible + 1;
    }
    firstVisibleRow_ = std::min(firstVisibleRow_, controls_.size() - std::min(controls_.size(), visible));

    std::vector<std::string> rows = formatRows((windowWidth - listX_ - margin) / ofBitmapFontCellWidth);
    for (std::size_t row = firstVisibleRow_; row < rows.size() && row < firstVisibleRow_ + visible; ++row) {
        const ofCameraControl& control = controls_[row];
        int top = firstRowTop + static_cast<int>(row - firstVisibleRow_) * rowHeight;
        if (row == selected_ && cameraConnected_) {
            setColour(highlight);
            ofRect(listX_ - 4, static_cast<float>(top), static_cast<float>(std::max(windowWidth - listX_, 0)),
                   rowHeight);
        }
        bool greyed = !cameraConnected_ || control.readOnly || control.inactive;
        setColour(greyed ? greyedText : plainText);
        ofDrawBitmapString(rows[row], listX_, static_cast<float>(top + 1 + ofBitmapFontAscent));
    }
}

void ofCameraSettingsDialog::drawSelectedDetails() {
    int baseline = pictureHeight_ + detailsGap;
    if (!cameraConnected_) {
        setColour(warningText);
        ofDrawBitmapString("camera disconnected", margin, static_cast<float>(baseline));
        baseline += rowHeight;
    }
    if (!hasSelection()) return;
    const ofCameraControl& control = controls_[selected_];
    setColour(plainText);
    ofDrawBitmapString(control.name, margin, static_cast<float>(baseline));
    if (control.inactive) {
        setColour(greyedText);
        ofDrawBitmapString("inactive now: another setting governs it", margin,
                           static_cast<float>(baseline + rowHeight));
    }
}
