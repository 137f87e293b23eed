// settingSources: see settingSources.h.
// Layer: setting up the process (src/setup/).
#include "settingSources.h"

#include <cstdlib>

namespace {
const std::optional<std::string>& firstGiven(const std::optional<std::string>& commandLine,
                                             const std::optional<std::string>& environment,
                                             const std::optional<std::string>& configFile) {
    return commandLine ? commandLine : environment ? environment : configFile;
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return value;
}
} // namespace

void takeTrackerSettings(TrackerOptions& options, const TrackerSettingTexts& commandLine,
                         const TrackerSettingTexts& environment, const TrackerSettingTexts& configFile) {
    options.source = firstGiven(commandLine.source, environment.source, configFile.source).value_or("");
    options.osc = firstGiven(commandLine.osc, environment.osc, configFile.osc).value_or("");
    options.oscOrigin = commandLine.osc ? "--osc" : environment.osc ? "TRACKER_OSC" : "osc in the config file";
    options.listen = firstGiven(commandLine.listen, environment.listen, configFile.listen).value_or("");
    options.http = firstGiven(commandLine.http, environment.http, configFile.http).value_or("");
}

TrackerSettingTexts environmentSettings() {
    return {variable("TRACKER_SOURCE"), variable("TRACKER_OSC"), variable("TRACKER_LISTEN"), variable("TRACKER_HTTP")};
}
