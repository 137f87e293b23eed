// commandLine: the program's options, read with getopt_long before any
// window opens.
// Layer: setting up the process (src/setup/).
//
//   colortracker [-s SOURCE] [-o LIST] [-l [HOST:]PORT] [--http [HOST:]PORT] [--http-new-token] [--hue-wrap]
//                [--orientation=mirror|none|flip|rotate180] [--fps=N] [--headless] [--defaults] [-h] [-V]
//
// Long options may be shortened to any unambiguous start. An option given
// twice counts with its last value; an empty value is a value (--osc= sends
// nothing whatever the environment or the file say). The addresses of --osc
// and --listen are checked here, without resolving names. The parse keeps
// nothing between calls: getopt's own state is reset at each start.
#pragma once

#include <optional>
#include <string>

#include "settingSources.h"

struct CommandLine {
    // Set when the program ends at once: 0 after --help or --version (the
    // text in `output`, for standard output), 2 after a mistake (one line
    // naming the option, then where to find help, in `error`, for standard error).
    std::optional<int> exitStatus;
    std::string output;
    std::string error;

    TrackerSettingTexts settings;
    bool headless = false;
    bool useDefaults = false;
    bool newHttpToken = false;
};

// Reads the options in argv[1..argc-1]. getopt_long may reorder argv.
CommandLine parseCommandLine(int argc, char* argv[]);
