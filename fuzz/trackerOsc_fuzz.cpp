// Any TRACKER_OSC value, and any blob reports sent. Every entry is parsed;
// the reports go to a socket of this process only, once for each usable
// entry (a fuzzer must not send to the network, to another program's port,
// or ask a name server). Checked: a parsed entry has a port from 1 to 65535
// and a host, a refused one a reason; sending any floats and settings is
// harmless (the sanitizers watch).
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "blobSender.h"
#include "oscDestination.h"

namespace {
// A UDP socket on a free loopback port, which drops what it receives.
int receivingPort() {
    static const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        fuzzCheck(bound, "a loopback port of our own");
        const int smallest = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        return static_cast<int>(ntohs(address.sin_port));
    }();
    return port;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string value = input.ConsumeRandomLengthString(256);
    const std::string ownEntry = "127.0.0.1:" + std::to_string(receivingPort()) + ",";
    std::string usableEntries;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        const std::string entry = value.substr(start, comma - start);
        start = comma + 1;
        const auto endpoint = parseOscEndpoint(entry);
        fuzzCheck(bool(endpoint) == endpoint.error().reason.empty(), "a reason exactly when refused");
        if (!endpoint) continue;
        fuzzCheck(endpoint->port >= 1 && endpoint->port <= 65535 && !endpoint->host.empty(), "port and host");
        if (usableEntries.size() < 4 * ownEntry.size()) usableEntries += ownEntry;
    }
    if (usableEntries.empty()) return 0;

    BlobSender sender;
    sender.open(usableEntries.c_str());
    BlobReport report;
    double seconds = 0;
    while (input.remaining_bytes() > 0) {
        report.found = input.ConsumeBool();
        report.x = input.ConsumeFloatingPoint<float>();
        report.y = input.ConsumeFloatingPoint<float>();
        report.area = input.ConsumeFloatingPoint<float>();
        report.left = input.ConsumeFloatingPoint<float>();
        report.width = input.ConsumeFloatingPoint<float>();
        for (TrackerSetting setting : trackerSettings) report.colour[setting] = input.ConsumeIntegral<int>();
        seconds += input.ConsumeFloatingPoint<double>();
        sender.send(report, seconds);
    }
    return 0;
}
