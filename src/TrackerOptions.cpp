// TrackerOptions: the order of the places a setting comes from, and the
// checks of the addresses (see TrackerOptions.h).
// Layer: the tracker (src/).
#include "TrackerOptions.h"

#include <algorithm>
#include <cstdlib>

#include "OscControlInput.h"
#include "OscDestination.h"

namespace {
// An empty text that was given still counts as given: an empty text from the command line hides
// the environment's and the file's. The result refers to one of the three arguments and is no
// copy, so it is good only while they live. It is unset when none of them is set.
const std::optional<std::string>& firstGiven(const std::optional<std::string>& commandLine,
                                             const std::optional<std::string>& environment,
                                             const std::optional<std::string>& configFile) {
    return commandLine ? commandLine : environment ? environment : configFile;
}

std::optional<std::string> variable(const char* name) {
    // getenv points into the environment itself; returning an optional string copies the text, so
    // a later change of the variable does not touch it.
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return value;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // For an empty or blank text `first` is npos, and substr would throw on it.
    if (first == std::string::npos) return {};
    // For "  a b " `first` is 2 and the last other character is at 4, so 3 characters, "a b", are
    // kept; blanks inside stay.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string endpointProblem(const std::string& entry) {
    const ofResult<OscEndpoint> endpoint = parseOscEndpoint(entry);
    if (endpoint) return {};
    return "cannot use \"" + entry + "\": " + endpoint.error().reason;
}
} // namespace

void takeTrackerSettings(TrackerOptions& options, const TrackerSettingTexts& commandLine,
                         const TrackerSettingTexts& environment, const TrackerSettingTexts& configFile) {
    // value_or turns "given nowhere" into the empty text, so after this the options no longer tell
    // unset from empty.
    options.source = firstGiven(commandLine.source, environment.source, configFile.source).value_or("");
    options.osc = firstGiven(commandLine.osc, environment.osc, configFile.osc).value_or("");
    options.listen = firstGiven(commandLine.listen, environment.listen, configFile.listen).value_or("");
    options.http = firstGiven(commandLine.http, environment.http, configFile.http).value_or("");
}

TrackerSettingTexts environmentSettings() {
    return {variable("TRACKER_SOURCE"), variable("TRACKER_OSC"), variable("TRACKER_LISTEN"), variable("TRACKER_HTTP")};
}

std::vector<std::string> oscListEntries(const std::string& list) {
    std::vector<std::string> entries;
    // Without this the loop would run once for an empty list and give one empty entry.
    if (list.empty()) return entries;
    size_t start = 0;
    // `<=` keeps the empty entry after a trailing comma: for "a," the second turn starts at 2, the
    // list's size, and adds "".
    while (start <= list.size()) {
        // After the last comma find gives npos; cut down to the size, `comma + 1` passes the end
        // and stops the loop, where npos + 1 would wrap to 0 and start it over.
        const size_t comma = std::min(list.find(',', start), list.size());
        entries.push_back(trimmed(list.substr(start, comma - start)));
        start = comma + 1;
    }
    return entries;
}

std::string oscListProblem(const std::string& list) {
    // The first entry that cannot be used ends the check, so a message names one entry even when
    // several are wrong.
    for (const std::string& entry : oscListEntries(list)) {
        const std::string problem = endpointProblem(entry);
        if (!problem.empty()) return problem + "; the accepted forms are " + oscEntryForms;
    }
    return {};
}

std::string listenProblem(const std::string& address) {
    if (address.empty()) return {};
    const ofResult<ListenAddress> listen = parseListenAddress(address);
    if (listen) return {};
    return "cannot use \"" + address + "\": " + listen.error().reason +
           "; the accepted forms are PORT, HOST:PORT or [IPV6]:PORT with a port from 1 to 65535";
}
