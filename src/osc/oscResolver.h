// OscResolver: turns the host names of OSC destinations into addresses
// without ever blocking the run loop. Numeric hosts are converted at once;
// names go to c-ares, whose sockets and next timeout wake the loop
// (ofLoopWait) while a query is open, and process() hands each answer to its
// caller. Nothing else runs on another thread.
// Layer: the tracker's OSC output and control input (src/osc/).
// Limits: c-ares asks each name server for 2 s, twice; a name that gets no
// answer fails after that, and the tracker runs on meanwhile.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ofLoopWait.h"
#include "ofResult.h"
#include "ofUniqueFd.h"

// One address of a destination, as connect(2) takes it.
struct OscAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

class OscResolver : private ofLoopWaitSource {
public:
    using Addresses = ofResult<std::vector<OscAddress>>;
    using Done = std::function<void(const Addresses&)>;

    // `nameServers`: c-ares's "host:port,..." list in place of the system's
    // (tests give a server of their own); empty: the system's.
    explicit OscResolver(std::string nameServers = "");
    ~OscResolver() override;
    OscResolver(const OscResolver&) = delete;
    OscResolver& operator=(const OscResolver&) = delete;

    // Resolves `host` for UDP to `port`. A numeric host's addresses are
    // handed to `done` before this returns; a name's in a later process().
    void resolve(const std::string& host, int port, Done done);
    // Reads the name servers' answers and calls the handlers of finished
    // queries; cheap when nothing is open.
    void process();
    bool busy() const { return pending_ > 0; }
    // What the run loop waits on for the answers: the name servers' sockets
    // and c-ares's next timeout while a query is open, nothing otherwise.
    // The owner adds it to its run loop (ofEventLoop).
    ofLoopWaitSource& waitSource() { return *this; }

private:
    struct Channel;
    struct Query {
        OscResolver* owner;
        Done done;
    };

    bool broughtNews() const override { return false; }
    bool nextWakeUp(ofWakeUp& wakeUp) const override;
    ofResult<void> openChannel();
    static void onSocketState(void* self, int fd, int readable, int writable);
    static void onAnswer(void* query, int status, int timeouts, struct ares_addrinfo* result);

    std::string nameServers_;
    std::unique_ptr<Channel> channel_;
    std::vector<int> sockets_; // the channel's sockets, as epoll watches them
    ofUniqueFd epoll_;
    int pending_ = 0;
};
