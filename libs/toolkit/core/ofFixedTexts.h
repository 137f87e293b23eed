// ofFixedTexts: the log lines whose wording is fixed, all in one place.
// Layer: core.
//
// Users' scripts and the tests match these lines as they stand, so they are
// kept word for word, typos and double spaces included ("catpure",
// "paramater", "error in  dialogue"): do not correct them. Texts with a %
// are printf formats. Every other log line of the toolkit is free to change.
#pragma once

namespace ofFixedText {

// ofLog: every line is "OF: <level name>: <message>".
constexpr const char* logLine = "OF: %s: %s\n";
constexpr const char* levelVerbose = "OF_VERBOSE";
constexpr const char* levelNotice = "OF_LOG_NOTICE";
constexpr const char* levelWarning = "OF_LOG_WARNING";
constexpr const char* levelError = "OF_LOG_ERROR";
constexpr const char* levelFatalError = "OF_LOG_FATAL_ERROR";
constexpr const char* levelSilent = "OF_LOG_SILENT";

// The run loop.
constexpr const char* appTerminated = "OF app is being terminated!";

// The frame sources' optional operations.
constexpr const char* videoSettingsNotImplemented = "ofBaseVideoGrabber::videoSettings not implemented";
constexpr const char* setPixelFormatNotImplemented = "ofBaseVideoGrabber::setPixelFormat not implemented";

// The camera's device list on standard output: a rule, one line per input
// (or per node that cannot capture), a rule.
constexpr const char* deviceListRule = "-------------------------------------";
constexpr const char* deviceLine = "device[%i] %s - %s\n";
constexpr const char* unavailableDeviceLine = "(unavailable) device[%i] %s\n";

// The camera's start.
constexpr const char* noCaptureDevices = "error: No catpure devices found";
constexpr const char* noCaptureChannel =
    "error: creating a channel.  Check if you have any qt capable cameras attached";
constexpr const char* grabberNotInitialised = "error: unable to initialize the seq grabber";
constexpr const char* tryingNextDevice = "unable to open device, trying next device";
constexpr const char* openedWithParameterErrors = "device opened with some paramater errors - should be fine though!";
// Heads the error block when no input opened; the rule and an empty line follow.
constexpr const char* grabberErrorBanner = "***** ofV4l2Grabber error *****";

// The camera's stored settings; %i is the error number.
constexpr const char* noStoredSettings = "No camera settings to load";
constexpr const char* applyingStoredSettingsFailed = "Error applying stored settings %i";
constexpr const char* gettingSettingsFailed = "Error getting camera settings %i";

// The settings dialog was cancelled or could not run.
constexpr const char* dialogNotConfirmed = "error in  dialogue";

// The addon's images.
constexpr const char* assignmentRoiMismatch = "in =, ROI mismatch";
constexpr const char* setFromPixelsSizeMismatch = "in setFromPixels, size mismatch";
constexpr const char* planarImagesMismatch = "in convertToGrayscalePlanarImages, ROI/size mismatch";

} // namespace ofFixedText
