// Any body of a POST to the page's /command, as a client on the network can
// send it. Checked: a command that passes has a known kind, a step of -1 or
// 1, a hold of 0 or 1, and decoding the same body again gives the same
// command (nothing is kept between calls); nlohmann-json's parse of what it
// is handed is watched by the sanitizers.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "pageCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const ofResult<PageCommand> decoded = decodePageCommand(body);
    if (!decoded) {
        fuzzCheck(!decoded.error().reason.empty(), "a refusal says why");
        return 0;
    }
    const PageCommand& command = *decoded;
    if (command.kind == PageCommand::Kind::step) fuzzCheck(command.value == -1 || command.value == 1, "a step is one");
    if (command.kind == PageCommand::Kind::hold) fuzzCheck(command.value == 0 || command.value == 1, "hold is on or off");
    const ofResult<PageCommand> again = decodePageCommand(body);
    fuzzCheck(again && *again == command, "the same body gives the same command");
    return 0;
}
