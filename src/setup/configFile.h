// configFile: the settings a user writes down once, read at every start from
//   $XDG_CONFIG_HOME/colortracker/colortracker.conf
// (the folder of the preferences, so ~/.config/colortracker/ by default).
// Layer: setting up the process (src/setup/).
//
// One setting a line, "key = value", the keys being the long options' names:
//   # the camera on the left
//   source = /dev/video2
//   osc = 3333, studio-pc:9000
//   listen = 9001
//   http = 8080
//   hue-wrap = yes
//   orientation = none
//   fps = 60
// Blanks around keys and values are dropped; lines starting with # or ; are
// comments, and " ;" starts a comment at the end of a line (libinih's rules;
// values take no quotes). A key given twice counts with its last value.
//
// Each line is handed to libinih on its own, so that every line it cannot
// use gets one warning with its number ("<path>:<line>: ...") and the rest is
// still read: a line that is not "key = value", an unknown key, a [section]
// header, a line longer than 4095 bytes or holding a NUL byte, an osc,
// listen or http value that does not parse, a hue-wrap value other than yes
// or no, an orientation that is none of its names, an fps that is no whole
// number from 1 to 1000 (that key is then left to its earlier or built-in
// value). After 10 such warnings the rest are counted in one line at the end.
// A file that is missing gives no message; one that cannot be read, is not a
// regular file (a pipe would block the start) or is larger than 1 MB (no
// settings file is; reading it would cost the start memory and time) gives
// one line and is not used.
#pragma once

#include <string>

#include "settingSources.h"
#include "ofPreferences.h"

// The config file beside `preferences`' file.
std::string configFilePath(const ofPreferences& preferences);

// The settings the file at `path` gives.
TrackerSettingTexts readConfigFile(const std::string& path);
