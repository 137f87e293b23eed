// ScreenModel: paints the expected window in painter's order (view, mask,
// blob box and outline, disc, text) with a label per pixel naming the part,
// then compares it with a screenshot.
#include "ScreenModel.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tracker.h"
#include "ofBitmapFont.h"
#include "testApp.h"

namespace {

constexpr int frameWidth = Tracker::defaultWidth;
constexpr int frameHeight = Tracker::defaultHeight;
constexpr int windowWidth = testApp::windowWidth;
constexpr int windowHeight = testApp::windowHeight;
constexpr int discRadius = 20;
// The disc is a 20-gon inscribed in the circle: it surely covers a pixel whose
// centre is nearer than its inner radius, 20 cos(9 degrees) = 19.75, and surely
// not one further than 20. Between the two the edge decides.
constexpr double discSurelyInside = 19.7;
// Distances from 19.7 to 20.05 form the rim that is left out of the comparison, a little wider
// than the geometry demands.
constexpr double discSurelyOutside = 20.05;

const cv::Vec3b boxColor(0xDD, 0x00, 0xCC);
const cv::Vec3b outlineColor(0x00, 0xFF, 0xFF);
const cv::Vec3b discColor(255, 0, 0);
const cv::Vec3b textColor(0x77, 0x77, 0x77);

// The values index partNames and wrongByPart, so their order must match the names. notCompared
// lies outside both tables and has to be tested before indexing.
enum Part : unsigned char { background, leftView, maskView, box, outline, disc, text, notCompared = 255 };
const std::array<const char*, 7> partNames = {"background",   "left picture", "mask", "blob box",
                                              "blob outline", "disc",         "text"};

// Two layers of the window's size: the expected colour and the part that painted it last. Painting
// writes both, so whatever is painted later covers the earlier part in colour and in name.
struct Canvas {
    cv::Mat color = cv::Mat(windowHeight, windowWidth, CV_8UC3, cv::Scalar::all(0));
    cv::Mat part = cv::Mat(windowHeight, windowWidth, CV_8U, cv::Scalar(background));

    // Points outside the window are dropped, since a disc near the border reaches past it.
    void paint(int x, int y, const cv::Vec3b& value, Part what) {
        if (x < 0 || y < 0 || x >= windowWidth || y >= windowHeight) return;
        color.at<cv::Vec3b>(y, x) = value;
        part.at<unsigned char>(y, x) = what;
    }
    // Unlike paint(), this does not clip: the picture has to fit in the window at left.
    void paintPicture(const cv::Mat& rgb, int left, Part what) {
        rgb.copyTo(color(cv::Rect(left, 0, rgb.cols, rgb.rows)));
        part(cv::Rect(left, 0, rgb.cols, rgb.rows)).setTo(what);
    }
    // Leaves the colour alone and marks the pixel as undecided; a later paint() on it, of text for
    // example, makes it compared again.
    void skip(int x, int y) {
        if (x >= 0 && y >= 0 && x < windowWidth && y < windowHeight) part.at<unsigned char>(y, x) = notCompared;
    }
};

cv::Mat greyAsRgb(const cv::Mat& plane) {
    cv::Mat rgb;
    cv::cvtColor(plane, rgb, cv::COLOR_GRAY2RGB);
    return rgb;
}

std::string hex(const cv::Vec3b& pixel) {
    char text[8];
    // Needs all eight bytes: the hash sign, six digits and the terminating zero.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", pixel[0], pixel[1], pixel[2]);
    return text;
}

void paintBlob(Canvas& canvas, const cv::Rect& blob) {
    // Both are drawn over the mask, at scale 1, through the centres of the
    // blob's border pixels: the box all round, the outline as the open
    // polyline of the contour's corners, left side, bottom and right side.
    const int left = frameWidth + blob.x;
    // Right and bottom are inclusive: a blob at x 10 of width 5 covers columns 10 to 14, so right
    // is left + 4.
    const int right = left + blob.width - 1;
    const int top = blob.y;
    const int bottom = blob.y + blob.height - 1;
    for (int x = left; x <= right; ++x) {
        canvas.paint(x, top, boxColor, box);
        canvas.paint(x, bottom, outlineColor, outline);
    }
    // The outline goes over the box on both sides as well as at the bottom, so the box's own
    // colour remains in the top row alone.
    for (int y = top; y <= bottom; ++y) {
        canvas.paint(left, y, outlineColor, outline);
        canvas.paint(right, y, outlineColor, outline);
    }
    // Where the polyline starts, turns and ends, the line rasteriser decides.
    for (const auto& corner :
         {cv::Point(left, top), cv::Point(right, top), cv::Point(left, bottom), cv::Point(right, bottom)})
        canvas.skip(corner.x, corner.y);
}

void paintDisc(Canvas& canvas, const cv::Rect& blob) {
    // The centroid of a filled rectangle of pixels is its middle pixel
    // position; the disc is drawn around it in window units, in which pixel
    // (x, y) is the square from (x, y) to (x + 1, y + 1).
    const double centreX = blob.x + (blob.width - 1) / 2.0;
    const double centreY = blob.y + (blob.height - 1) / 2.0;
    // The extra pixel on each side makes up for int() cutting off a centre that falls on a half.
    for (int y = int(centreY) - discRadius - 1; y <= int(centreY) + discRadius + 1; ++y)
        for (int x = int(centreX) - discRadius - 1; x <= int(centreX) + discRadius + 1; ++x) {
            const double distance = std::hypot(x + 0.5 - centreX, y + 0.5 - centreY);
            if (distance < discSurelyInside)
                canvas.paint(x, y, discColor, disc);
            else if (distance <= discSurelyOutside)
                canvas.skip(x, y);
        }
}

void paintText(Canvas& canvas, const ScreenModel::Settings& settings) {
    const std::array<std::string, 6> lines = {
        "Hue: " + std::to_string(settings.targetHue) + " (a, z)",
        "Sat: " + std::to_string(settings.targetSat) + " (s, x)",
        "Bri: " + std::to_string(settings.targetBri) + " (d, c)",
        "Hue Ancho: " + std::to_string(settings.hueWidth) + " (f, v)",
        "Sat Ancho: " + std::to_string(settings.satWidth) + " (g, b)",
        "Bri Ancho: " + std::to_string(settings.briWidth) + " (h, n)",
    };
    for (size_t line = 0; line < lines.size(); ++line) {
        // Baselines lie 20 pixels apart, the first 20 below the pictures; the ascent leads from
        // the baseline up to the top of the character cell.
        const int cellTop = frameHeight + 20 * int(line + 1) - ofBitmapFontAscent;
        const int columns = ofBitmapFontCellWidth * int(lines[line].size());
        const std::vector<uint8_t> glyphs = ofBitmapFontMask(lines[line]);
        for (int row = 0; row < ofBitmapFontCellHeight; ++row)
            for (int column = 0; column < columns; ++column)
                if (glyphs[size_t(row * columns + column)] != 0)
                    canvas.paint(10 + column, cellTop + row, textColor, text);
    }
}

} // namespace

// The clone keeps the model unchanged when the caller later draws on its picture, and hsv_ stays
// in step with shown_.
ScreenModel::ScreenModel(const cv::Mat& shown) : shown_(shown.clone()) {
    cv::cvtColor(shown_, hsv_, cv::COLOR_RGB2HSV);
}

cv::Mat ScreenModel::mask(const Settings& settings) const {
    cv::Mat result(hsv_.size(), CV_8U);
    for (int y = 0; y < hsv_.rows; ++y)
        for (int x = 0; x < hsv_.cols; ++x) {
            const auto& pixel = hsv_.at<cv::Vec3b>(y, x);
            // The bytes are widened to int before subtracting, so a difference can be negative.
            // Limits are inclusive: target 100 with width 5 takes 95 to 105. Hue does not wrap
            // round: target 2 with width 5 takes 0 to 7, not 179.
            const bool inside = std::abs(pixel[0] - settings.targetHue) <= settings.hueWidth &&
                                std::abs(pixel[1] - settings.targetSat) <= settings.satWidth &&
                                std::abs(pixel[2] - settings.targetBri) <= settings.briWidth;
            result.at<unsigned char>(y, x) = inside ? 255 : 0;
        }
    return result;
}

cv::Rect ScreenModel::windowArea() { return cv::Rect(0, 0, windowWidth, windowHeight); }

std::string ScreenModel::differences(const cv::Mat& client, const Settings& settings, View view,
                                     const std::optional<cv::Rect>& blob, const cv::Rect& area) const {
    // Checked first, because the pixel reads below rely on this size and type. A larger screenshot
    // is accepted and its surplus ignored.
    if (client.cols < windowWidth || client.rows < windowHeight || client.type() != CV_8UC3)
        return "screenshot of " + std::to_string(client.cols) + "x" + std::to_string(client.rows) +
               " is smaller than the window";

    Canvas canvas;
    std::vector<cv::Mat> planes;
    cv::split(hsv_, planes);
    switch (view) {
    case View::camera: canvas.paintPicture(shown_, 0, leftView); break;
    // The three HSV bytes are shown as if they were red, green and blue.
    case View::hsv: canvas.paintPicture(hsv_, 0, leftView); break;
    case View::hue: canvas.paintPicture(greyAsRgb(planes[0]), 0, leftView); break;
    case View::saturation: canvas.paintPicture(greyAsRgb(planes[1]), 0, leftView); break;
    }
    canvas.paintPicture(greyAsRgb(mask(settings)), frameWidth, maskView);
    // Box, outline and disc go over the pictures and the text over them all; another order would
    // change the expected colour where they overlap.
    if (blob) {
        paintBlob(canvas, *blob);
        paintDisc(canvas, *blob);
    }
    paintText(canvas, settings);

    std::array<int, partNames.size()> wrongByPart{};
    std::string first;
    int wrong = 0;
    // The part of area outside the window is cut off; an area wholly outside compares nothing and
    // gives an empty result.
    const cv::Rect compared = area & cv::Rect(0, 0, windowWidth, windowHeight);
    for (int y = compared.y; y < compared.y + compared.height; ++y)
        for (int x = compared.x; x < compared.x + compared.width; ++x) {
            const unsigned char part = canvas.part.at<unsigned char>(y, x);
            const auto& expected = canvas.color.at<cv::Vec3b>(y, x);
            const auto& actual = client.at<cv::Vec3b>(y, x);
            // Undecided pixels leave here, before their label could be used as an index.
            if (part == notCompared || expected == actual) continue;
            ++wrongByPart[part];
            // The first eight are described; the rest are still counted, in total and by part.
            if (++wrong <= 8)
                first += "\n  (" + std::to_string(x) + ", " + std::to_string(y) + ") " + partNames[part] +
                         ": expected " + hex(expected) + ", got " + hex(actual);
        }
    if (wrong == 0) return "";
    std::string summary = std::to_string(wrong) + " pixels differ (";
    for (size_t part = 0; part < partNames.size(); ++part)
        if (wrongByPart[part] != 0)
            summary += std::string(partNames[part]) + ": " + std::to_string(wrongByPart[part]) + " ";
    // Each part's entry ends in a space, and the last space becomes the bracket: "12 pixels differ
    // (disc: 12), first:". With wrong above 0 there is at least one entry.
    summary.back() = ')';
    return summary + ", first:" + first;
}
