// OscAddresses: the one parser of the addresses the OSC parts take (the
// destinations of the output, a list, and the listen address of the control
// input) and the one statement of the forms they accept.
// Layer: the tracker's OSC output and control input (src/osc/).
//
// An address is "PORT", "HOST:PORT" or "[IPV6]:PORT", the port 1 to 65535.
// A destination's PORT alone is this machine (127.0.0.1) and its HOST may be
// a name, resolved later (OscResolver); a listen address's PORT alone is the
// loopback (127.0.0.1 and ::1) and its HOST must be numeric, since a socket
// binds to an address of this machine. A list is split at commas, blanks
// around each entry removed.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "ofResult.h"

// The forms, for error lines.
extern const char* const oscDestinationForms;
extern const char* const oscListenForms;

struct OscEndpoint {
    std::string host;
    int port = 0;
};

// The endpoint an entry names, or why it names none.
ofResult<OscEndpoint> parseOscEndpoint(const std::string& entry);

// One entry of a list of destinations, as written (trimmed), and what it names.
struct OscListEntry {
    std::string text;
    ofResult<OscEndpoint> endpoint;
};
// The entries of a list of destinations; empty text has none.
std::vector<OscListEntry> parseOscList(const std::string& list);
// Why a list cannot be used (the first entry that does not parse, with the
// reason and the forms); empty when it can. Names are not resolved here.
std::string oscListProblem(const std::string& list);

// Where control messages are taken: numeric hosts with one port, each
// parsed once into the socket address to bind.
struct ListenAddress {
    struct Host {
        std::string text; // numeric, as written: for the log
        sockaddr_storage socketAddress{};
        socklen_t length = 0;
        bool everyInterface = false; // 0.0.0.0 or [::]
    };
    std::vector<Host> hosts; // the first must work; later ones where present
    int port = 0;
};
ofResult<ListenAddress> parseListenAddress(const std::string& text);
// Why a listen address cannot be used, with the forms; empty when it can.
std::string listenProblem(const std::string& address);
// "; the accepted forms are ..." after the reason a listen address failed,
// when it did not parse; empty when it did (a port in use is no matter of form).
std::string listenFormsNote(const ofResult<ListenAddress>& parsed);
