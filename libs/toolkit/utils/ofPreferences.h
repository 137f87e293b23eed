// ofPreferences: the application's small persistent store, string keys to
// string values, kept in one text file:
//   $XDG_CONFIG_HOME/<application>/preferences
// ($HOME/.config/<application>/ when XDG_CONFIG_HOME is unset, empty or not
// an absolute path). The location is worked out at each call, so a change of
// the environment takes effect at once.
//
// One entry per line, "key<TAB>value", with backslash, tab and newline
// escaped, so any bytes survive. Every set() rewrites the whole file
// atomically (temporary file, fsync, rename, fsync of the directory): the
// file is always either the old or the new version. A file that cannot be
// parsed is renamed to preferences.corrupt-<time> with one warning, never
// dropped. Meant for a handful of entries: each call reads the whole file.
#pragma once

#include <map>
#include <optional>
#include <string>

class ofPreferences {
public:
    // Touches no file.
    explicit ofPreferences(std::string applicationName = "colortracker");

    // The stored value, or nothing when the key (or the file) is absent or
    // the file cannot be read.
    std::optional<std::string> get(const std::string& key);
    // Stores the value and writes the file before returning; false (with one
    // error line) when it cannot be written.
    bool set(const std::string& key, const std::string& value);

    std::string getDirectory() const;
    std::string getFilePath() const;

    // The escaping used in the file: backslash, tab and newline as \\, \t, \n.
    static std::string escape(const std::string& text);
    // Undoes escape(); nothing for a stray backslash or an unknown escape.
    static std::optional<std::string> unescape(const std::string& text);

private:
    enum class LoadResult { Loaded, Missing, Failed };
    // Reads the file into `entries`; a corrupt file is kept aside and read
    // as empty (Missing).
    LoadResult load(std::map<std::string, std::string>& entries);
    bool makeDirectory(const std::string& path);
    bool writeAtomically(const std::map<std::string, std::string>& entries);

    std::string applicationName;
};
