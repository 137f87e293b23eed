// ofPreferences: the application's small persistent store, string keys to
// string values, kept in one text file:
//   $XDG_CONFIG_HOME/<application>/preferences
// (or another name in that folder, for a store kept apart: a secret, say,
// which a new file holds with mode 0600)
// ($HOME/.config/<application>/ when XDG_CONFIG_HOME is unset, empty or not
// an absolute path; the home folder of the user database when HOME is unset
// or empty, and with none there nothing is read or saved). The location is
// worked out at each call, so a change of the environment takes effect at
// once; a store given its own configuration directory does not look at the
// environment at all.
// Layer: core.
//
// One entry per line, "key<TAB>value", with backslash, tab, newline and
// carriage return escaped, so any bytes survive (a CR before the newline, as
// Windows editors write, is ignored). Every set() rewrites the whole file
// atomically (temporary file, fsync, rename, fsync of the directory) under an
// exclusive lock on the directory: the file is always either the old or the
// new version, and programs storing at once lose nothing. A symbolic link in
// place of the file stays and its target is replaced, keeping its owner and
// mode (a dangling link gets its target made). A file that cannot be
// parsed, or is larger than 1 MiB, is renamed to preferences.corrupt-<time>
// with one warning, never dropped; a directory, pipe or device in its place
// is left alone with one error. Temporary files that a save killed half-way
// left behind are removed by the next save, under the lock. A problem met
// while reading is logged once per object, however often it comes back; every
// save that fails says so. Meant for a handful of entries: each call reads the
// whole file.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "ofLog.h"
#include "ofLogThrottle.h"

class ofPreferences {
public:
    // Touches no file. `configHome` empty: the directory the environment
    // names (see above); else that directory in its place. `fileName`: the
    // file's name in the application's folder.
    explicit ofPreferences(std::string applicationName, std::string configHome = "",
                           std::string fileName = "preferences");

    // The stored value, or nothing when the key (or the file) is absent or
    // the file cannot be read.
    std::optional<std::string> get(const std::string& key);
    // Stores the value and writes the file before returning; false (with one
    // error line) when it cannot be written.
    bool set(const std::string& key, const std::string& value);

    // Empty when there is no home folder to keep them in.
    std::string getDirectory() const;
    std::string getFilePath() const;

    // The escaping used in the file: backslash, tab, newline and carriage
    // return as \\, \t, \n, \r.
    static std::string escape(const std::string& text);
    // Undoes escape(); nothing for a stray backslash or an unknown escape.
    static std::optional<std::string> unescape(const std::string& text);

private:
    enum class LoadResult { loaded, missing, failed };
    // Reads the file into `entries`; a corrupt file is kept aside and read
    // as empty (Missing).
    LoadResult load(std::map<std::string, std::string>& entries);
    // Renames the file at `path` out of the way; `problem` says why.
    LoadResult keepAside(const std::string& path, const std::string& problem);
    bool store(const std::string& key, const std::string& value);
    bool makeDirectory(const std::string& path);
    void removeStaleTemporaries();
    bool writeAtomically(const std::map<std::string, std::string>& entries);

    // Logs the message unless this object has logged the same one before,
    // outside a save.
    void report(ofLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    std::string applicationName_;
    std::string configHome_;
    std::string fileName_;
    // Each problem told, by its text: told once (ofLogThrottle without a window).
    std::map<std::string, ofLogThrottle> reported_;
    bool saving_ = false;
};
