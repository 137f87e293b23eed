// OscAddresses: see oscAddresses.h.
// Layer: the tracker's OSC output and control input (src/osc/).
#include "oscAddresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "ofEscapedText.h"

// Turns the text of an OSC address into a host and port, or into a reason for refusing it.
// parseOscEndpoint() does the splitting for both uses: parseOscList() applies it to each
// comma-separated destination, and parseListenAddress() goes on to numericHost() for the socket
// addresses to bind. oscListProblem() and listenProblem() run those same parsers and word a
// failure through cannotUse(), so a check agrees with a later parse of the same text. Nothing is
// kept between calls.
#define OSC_ADDRESS_FORMS "PORT, HOST:PORT or [IPV6]:PORT"
const char* const oscDestinationForms =
    OSC_ADDRESS_FORMS " with a port from 1 to 65535, several separated by commas";
const char* const oscListenForms = OSC_ADDRESS_FORMS " with a numeric host and a port from 1 to 65535";
#undef OSC_ADDRESS_FORMS

namespace {
constexpr int maxPort = 65535;

// A port is 1 to 5 decimal digits with a value of 1 to 65535; no sign, no
// spaces, no leading "0x" that strtol would take.
bool parsePort(const std::string& text, int& port) {
    // At most five digits keep the sum below 100000, so the int cannot overflow. "00080" is taken
    // as 80, while "65536" passes here and fails the range test at the end.
    if (text.empty() || text.size() > 5) return false;
    port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= maxPort;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // Blank text has to stop here: substr() throws when its start is npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string cannotUse(const std::string& text, const ofError& error, const char* forms) {
    return "cannot use \"" + ofEscapedText(text) + "\": " + error.reason + "; the accepted forms are " + forms;
}

// The socket address of a numeric IPv4 or IPv6 host, or nothing for any other text.
std::optional<ListenAddress::Host> numericHost(const std::string& text, int port) {
    ListenAddress::Host host{text};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&host.socketAddress);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&host.socketAddress);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        // Network byte order; parsePort() has already kept the value within 16 bits.
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        host.length = sizeof *v4;
        host.everyInterface = v4->sin_addr.s_addr == htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        host.length = sizeof *v6;
        host.everyInterface = IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr);
    } else {
        return std::nullopt;
    }
    return host;
}
} // namespace

// Colons pick the form: none means a bare port, a leading bracket an IPv6 host, otherwise exactly
// one must separate host and port. For "[::1]:9000" the bracket closes at index 4, giving the host
// "::1" from index 1 and the port from index 6. The spelling of the host is not checked here.
ofResult<OscEndpoint> parseOscEndpoint(const std::string& entry) {
    OscEndpoint endpoint;
    std::string portText;
    // Empty text also takes this branch, so front() below has a character to read; it then fails
    // as a port.
    if (entry.find(':') == std::string::npos) {
        endpoint.host = "127.0.0.1";
        portText = entry;
    } else if (entry.front() == '[') {
        const size_t close = entry.find(']');
        if (close == std::string::npos || close + 1 >= entry.size() || entry[close + 1] != ':') {
            return ofError{"an IPv6 address is written in brackets, followed by a colon and the port"};
        }
        endpoint.host = entry.substr(1, close - 1);
        portText = entry.substr(close + 2);
    } else {
        const size_t colon = entry.rfind(':');
        // A bare "::1:9000" could be split in more than one place, so a second colon is refused.
        if (entry.find(':') != colon) {
            return ofError{"an IPv6 address is written in brackets, followed by a colon and the port"};
        }
        endpoint.host = entry.substr(0, colon);
        portText = entry.substr(colon + 1);
    }
    if (endpoint.host.empty()) {
        return ofError{"the host is empty"};
    }
    if (!parsePort(portText, endpoint.port)) {
        return ofError{"the port is not a number from 1 to 65535"};
    }
    return endpoint;
}

std::vector<OscListEntry> parseOscList(const std::string& list) {
    std::vector<OscListEntry> entries;
    if (list.empty()) return entries;
    size_t start = 0;
    // The bound includes size() so that a trailing comma counts: "9000," gives "9000" and then an
    // empty entry, which fails to parse.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        std::string text = trimmed(list.substr(start, comma - start));
        ofResult<OscEndpoint> endpoint = parseOscEndpoint(text);
        entries.push_back(OscListEntry{std::move(text), std::move(endpoint)});
        start = comma + 1;
    }
    return entries;
}

std::string oscListProblem(const std::string& list) {
    for (const OscListEntry& entry : parseOscList(list))
        if (!entry.endpoint) return cannotUse(entry.text, entry.endpoint.error(), oscDestinationForms);
    return {};
}

ofResult<ListenAddress> parseListenAddress(const std::string& text) {
    ListenAddress address;
    const ofResult<OscEndpoint> endpoint = parseOscEndpoint(text);
    if (!endpoint) return endpoint.error();
    address.port = endpoint->port;
    if (text.find(':') == std::string::npos || endpoint->host == "localhost") {
        for (const char* loopback : {"127.0.0.1", "::1"}) address.hosts.push_back(*numericHost(loopback, address.port));
        return address;
    }
    std::optional<ListenAddress::Host> host = numericHost(endpoint->host, address.port);
    if (!host) return ofError{"the host is not a numeric address (0.0.0.0 or [::] listens on every interface)"};
    address.hosts.push_back(std::move(*host));
    return address;
}

std::string listenFormsNote(const ofResult<ListenAddress>& parsed) {
    return parsed ? std::string() : std::string("; the accepted forms are ") + oscListenForms;
}

std::string listenProblem(const std::string& address) {
    if (address.empty()) return {};
    const ofResult<ListenAddress> listen = parseListenAddress(address);
    if (listen) return {};
    return cannotUse(address, listen.error(), oscListenForms);
}
