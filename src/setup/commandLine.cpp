// commandLine: getopt_long over the options, the texts of --help and
// --version, and the one-line messages for mistakes (see commandLine.h).
// Layer: setting up the process (src/setup/).
//
// getopt prints nothing (opterr 0): every message is made here, naming the
// option as it was typed. Unknown, ambiguous and misused long options all
// come back from getopt as '?' with optopt 0, or optopt the option's code;
// they are told apart by looking at the argument itself.
#include "commandLine.h"

#include <getopt.h>

#include <vector>

#include "ofEscapedText.h"
#include "oscAddresses.h"
#include "trackerOrientation.h"

#ifndef COLORTRACKER_VERSION
#error "COLORTRACKER_VERSION is set by the build, from project()"
#endif

namespace {
// Codes of the options without a short form.
enum { headlessCode = 256, defaultsCode, httpCode, httpNewTokenCode, hueWrapCode, orientationCode, fpsCode };

// The null flag field makes getopt_long return the code in the last field. Codes from 256 up
// cannot equal a short option's character, so a code alone names its row. The row of zeros ends
// the table for getopt and for the loops below.
const option longOptions[] = {
    {"source", required_argument, nullptr, 's'},      {"osc", required_argument, nullptr, 'o'},
    {"listen", required_argument, nullptr, 'l'},      {"http", required_argument, nullptr, httpCode},
    {"http-new-token", no_argument, nullptr, httpNewTokenCode},
    {"headless", no_argument, nullptr, headlessCode},
    {"defaults", no_argument, nullptr, defaultsCode}, {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},           {"hue-wrap", no_argument, nullptr, hueWrapCode},
    {"orientation", required_argument, nullptr, orientationCode}, {"fps", required_argument, nullptr, fpsCode},
    {nullptr, 0, nullptr, 0},
};
// ':' first: a missing value comes back as ':', not '?'.
const char* const shortOptions = ":s:o:l:hV";

// Written by hand and tied to nothing: a new option needs its text here, a row in longOptions and
// a case in parseCommandLine.
const char* const helpText = "Usage: colortracker [OPTION]...\n"
                             "Tracks an object of one colour in a camera's picture and shows it; can send\n"
                             "its position to other programs as OSC.\n"
                             "\n"
                             "  -s, --source=SOURCE       the frame source: a camera (/dev/videoN) or an image\n"
                             "                              or video file; the first camera by default\n"
                             "  -o, --osc=LIST            send the blob as OSC to each entry of LIST: PORT,\n"
                             "                              HOST:PORT or [IPV6]:PORT, separated by commas\n"
                             "  -l, --listen=[HOST:]PORT  take OSC control messages at this address\n"
                             "      --http=[HOST:]PORT    serve a page to see and set up the tracker in a\n"
                             "                              browser; a bare PORT is this machine only\n"
                             "      --http-new-token      make a new access token for the page in place of the\n"
                             "                              kept one: addresses given out before are refused\n"
                             "      --hue-wrap            let the hue window wrap around, past 179 to 0, for reds\n"
                             "      --orientation=TURN    mirror (the default), none, flip (upside down) or\n"
                             "                              rotate180: how the camera's picture is turned\n"
                             "      --fps=N               ask the camera for at most N frames a second (1-1000);\n"
                             "                              its fastest rate by default\n"
                             "      --headless            run without a window: no display, no OpenGL\n"
                             "      --defaults            start with the built-in colour, not the kept one\n"
                             "  -h, --help                print this help and exit\n"
                             "  -V, --version             print the version and exit\n"
                             "\n"
                             "An option wins over its environment variable (TRACKER_SOURCE, TRACKER_OSC,\n"
                             "TRACKER_LISTEN, TRACKER_HTTP, TRACKER_ORIENTATION, TRACKER_FPS), which wins\n"
                             "over the config file, $XDG_CONFIG_HOME/colortracker/colortracker.conf\n"
                             "(~/.config/colortracker/...).\n"
                             "In the window, Enter keeps the colour for the source. See colortracker(1).\n";

const char* const tryHelp = "Try 'colortracker --help' for more information.\n";

// Null for a code without a row, such as the character of an unknown short option;
// parseCommandLine relies on that to tell a misused option from an unknown one.
const option* optionWithCode(int code) {
    for (const option* candidate = longOptions; candidate->name != nullptr; ++candidate)
        if (candidate->val == code) return candidate;
    return nullptr;
}

// "--name=value" -> "name".
std::string longName(const std::string& argument) { return argument.substr(2, argument.find('=') - 2); }

// Repeats getopt's prefix matching to learn why it gave up. "--o" starts both osc and orientation,
// so the message ends "could be --osc or --orientation"; "--colour" starts none and is unknown.
std::string describeUnknownLong(const std::string& argument) {
    const std::string typed = longName(argument);
    std::vector<std::string> matches;
    for (const option* candidate = longOptions; candidate->name != nullptr; ++candidate)
        if (std::string(candidate->name).rfind(typed, 0) == 0) matches.push_back(std::string("--") + candidate->name);
    if (matches.size() < 2) return "unknown option '--" + ofEscapedText(typed) + "'";
    // No escaping is needed here: what was typed is the beginning of at least two names in the
    // table, so it holds only their characters.
    std::string message = "option '--" + typed + "' is ambiguous; it could be " + matches[0];
    for (size_t i = 1; i < matches.size(); ++i) message += (i + 1 == matches.size() ? " or " : ", ") + matches[i];
    return message;
}

// Starts from a fresh CommandLine, so settings read before the mistake do not reach the caller.
CommandLine mistake(const std::string& message) {
    CommandLine result;
    result.exitStatus = 2;
    result.error = "colortracker: " + message + "\n" + tryHelp;
    return result;
}

CommandLine finished(const std::string& output) {
    CommandLine result;
    result.exitStatus = 0;
    result.output = output;
    return result;
}
} // namespace

// Reads the options from left to right and returns at the first mistake, --help or --version, so
// order matters: "--help --bogus" prints the help, "--bogus --help" reports the unknown option.
// When an option is given twice, the later value replaces the earlier one.
CommandLine parseCommandLine(int argc, char* argv[]) {
    CommandLine result;
    // 0, not 1: glibc then also forgets where it was inside a group of short options.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv, shortOptions, longOptions, nullptr);
        if (code == -1) break;
        // The argument getopt has just passed, when it stepped past one.
        const std::string passed = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        // Only the two error cases use this. For an accepted option `passed` may be its value
        // instead, as the 30 in "--fps 30".
        const bool typedLong = passed.rfind("--", 0) == 0;
        switch (code) {
        // Taken as it comes; unlike the addresses, the orientation and the frame rate, the source
        // is not checked while parsing.
        case 's': result.settings.source = optarg; break;
        case 'o':
            // An empty string means the list is well formed. Checking here, before anything is
            // opened, lets the message name the option at fault.
            if (std::string problem = oscListProblem(optarg); !problem.empty())
                return mistake("option '--osc': " + problem);
            result.settings.osc = optarg;
            break;
        case 'l':
            if (std::string problem = listenProblem(optarg); !problem.empty())
                return mistake("option '--listen': " + problem);
            result.settings.listen = optarg;
            break;
        case httpCode:
            // The same check as for --listen, since both take [HOST:]PORT.
            if (std::string problem = listenProblem(optarg); !problem.empty())
                return mistake("option '--http': " + problem);
            result.settings.http = optarg;
            break;
        case hueWrapCode: result.settings.hueWrap = true; break;
        case orientationCode:
            // The name is looked up only to check it; the settings keep the text, not the
            // orientation found.
            if (!trackerOrientationNamed(optarg))
                return mistake("option '--orientation': " + notAnOrientation(optarg));
            result.settings.orientation = optarg;
            break;
        case fpsCode:
            // Stored before it is tested, which does no harm: a value that fails ends in
            // mistake(), and this result is dropped.
            result.settings.fps = parseFrameRateCap(optarg);
            if (!result.settings.fps)
                return mistake("option '--fps': " + notAFrameRateCap(optarg));
            break;
        case httpNewTokenCode: result.newHttpToken = true; break;
        case headlessCode: result.headless = true; break;
        case defaultsCode: result.useDefaults = true; break;
        case 'h': return finished(helpText);
        case 'V': return finished("colortracker " COLORTRACKER_VERSION "\n");
        case ':':
            // A long option is named from the argument as typed, so "--so" without a value is
            // reported as '--so'. Its optopt would not do: for --fps it is 262, which is no
            // character that could be printed as an option. A short option is its own code.
            return mistake("option '" +
                           ofEscapedText(typedLong ? "--" + longName(passed) : std::string("-") + char(optopt)) +
                           "' needs a value");
        default: // '?'
            // Has to come first: with optopt 0 there is no code to look up or print, only the
            // argument's text.
            if (optopt == 0) return mistake(describeUnknownLong(passed));
            // Both tests are needed. In "--headless -xh" getopt stops at x without having stepped
            // past "-xh", so `passed` is still "--headless" and typedLong is true; x has no row in
            // the table, so it is rightly reported as an unknown short option. For "--headless=1"
            // optopt is 256, which has a row, and the message says that it takes no value.
            if (typedLong && optionWithCode(optopt) != nullptr)
                return mistake("option '--" + std::string(optionWithCode(optopt)->name) + "' takes no value");
            return mistake("unknown option '-" + ofEscapedText(std::string(1, char(optopt))) + "'");
        }
    }
    // glibc's getopt moves arguments that are no options behind the options, so with "clip.mp4
    // --headless" the option is still read and optind then points at clip.mp4. Only the first such
    // argument is named.
    if (optind < argc)
        return mistake("unexpected argument '" + ofEscapedText(argv[optind]) + "'; the program takes options only");
    return result;
}
