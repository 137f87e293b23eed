// Any datagram, as the OSC control input receives it from the network.
// Checked: every command that passes carries values within its message's
// ranges, a datagram gives commands or reasons but never both, and the
// datagram is left as it was; the codec's reading of what it is handed is
// watched by the sanitizers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "oscControlInput.h"
#include "trackerOrientation.h"

namespace {
bool within(const ControlCommand& command) {
    const auto& v = command.values;
    const auto whole = [](double value) { return value == static_cast<int>(value); };
    switch (command.kind) {
    case ControlCommand::Kind::target:
        return whole(v[0]) && whole(v[1]) && whole(v[2]) && v[0] >= 0 && v[0] <= 180 && v[1] >= 0 && v[1] <= 255 &&
               v[2] >= 0 && v[2] <= 255;
    case ControlCommand::Kind::widths:
        return whole(v[0]) && whole(v[1]) && whole(v[2]) && v[0] >= 0 && v[0] <= 180 && v[1] >= 0 && v[1] <= 100 &&
               v[2] >= 0 && v[2] <= 100;
    case ControlCommand::Kind::view: return whole(v[0]) && v[0] >= 1 && v[0] <= 4;
    case ControlCommand::Kind::pick: return v[0] >= 0 && v[0] <= 1 && v[1] >= 0 && v[1] <= 1;
    case ControlCommand::Kind::hueWrap: return v[0] == 0 || v[0] == 1;
    // The name became its index among the orientations.
    case ControlCommand::Kind::orientation:
        return whole(v[0]) && v[0] >= 0 && v[0] < static_cast<double>(trackerOrientationNames.size());
    case ControlCommand::Kind::keep:
    case ControlCommand::Kind::cameraLock:
    case ControlCommand::Kind::cameraUnlock:
    case ControlCommand::Kind::cameraList: return command.name.empty();
    // The name is any string the datagram held; the camera checks it.
    case ControlCommand::Kind::cameraSet: return v[0] >= INT32_MIN && v[0] <= INT32_MAX && whole(v[0]);
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> datagram(data, data + size);
    const ControlDatagram result = decodeControlDatagram(datagram.data(), datagram.size());
    fuzzCheck(size == 0 || std::memcmp(datagram.data(), data, size) == 0, "the datagram is left as it was");
    fuzzCheck(result.commands.empty() || result.ignored.empty(), "all of a datagram or none of it");
    for (const ControlCommand& command : result.commands) fuzzCheck(within(command), "values within their ranges");
    return 0;
}
