// Any bytes as the preferences file. Checked: a file that is read keeps
// every entry through a store and gains the stored one; a file that cannot
// be parsed is kept aside byte for byte and the store starts anew; any
// value survives a round trip, and so does any text through the escaping.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "ofPreferences.h"

namespace fs = std::filesystem;

namespace {
std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string contents = input.ConsumeRemainingBytesAsString();
    fuzzCheck(ofPreferences::unescape(ofPreferences::escape(contents)) == contents, "escaping round trip");

    static const bool configured = [] { return ::setenv("XDG_CONFIG_HOME", fuzzScratchDirectory().c_str(), 1) == 0; }();
    fuzzCheck(configured, "configuration home set");
    ofPreferences preferences("fuzz");
    const fs::path directory = preferences.getDirectory();
    fs::remove_all(directory);
    fs::create_directories(directory);
    std::ofstream(preferences.getFilePath(), std::ios::binary) << contents;

    // What a reader of the format finds in the file: the last value of each key.
    std::map<std::string, std::string> expected;
    bool parses = true;
    std::istringstream lines(contents);
    for (std::string line; parses && std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tab = line.find('\t');
        const auto key = tab == std::string::npos ? std::nullopt : ofPreferences::unescape(line.substr(0, tab));
        const auto stored = tab == std::string::npos ? std::nullopt : ofPreferences::unescape(line.substr(tab + 1));
        parses = key && stored && !key->empty();
        if (parses) expected[*key] = *stored;
    }

    fuzzCheck(preferences.set("fuzz-key", value), "a store succeeds");
    fuzzCheck(preferences.get("fuzz-key") == value, "the stored value reads back");
    if (parses) {
        expected["fuzz-key"] = value;
        for (const auto& [key, stored] : expected) fuzzCheck(preferences.get(key) == stored, "entries kept");
        return 0;
    }
    int keptAside = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind("preferences.corrupt-", 0) != 0) continue;
        ++keptAside;
        fuzzCheck(readAll(entry.path()) == contents, "a corrupt file is kept byte for byte");
    }
    fuzzCheck(keptAside == 1, "a corrupt file is kept aside once");
    return 0;
}
