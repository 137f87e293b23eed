// ofHttpServer: a small HTTP/1.1 server for a page that controls the program,
// run by libmicrohttpd inside the program's one loop: no thread of its own.
// Each listening socket is a libmicrohttpd daemon in external epoll mode;
// their epoll descriptors sit behind one more epoll descriptor, which wakes
// the loop (waitSource(), which the owner adds to its run loop, ofEventLoop), and
// poll() does the work that came.
// Layer: web. Needs core, libmicrohttpd.
//
// Every request passes a gate before the handler sees it; what fails gets a
// 4xx (or 503) and one line of log, paced by an ofLogThrottle, and its
// connection ends after the answer:
//   - a Host header that is not the address the client reached, `localhost`
//     or this machine's name, with the listening port (DNS rebinding): 403;
//   - a request that is not GET, HEAD or POST: 405;
//   - a POST whose Origin is not this server, or any request a browser marks
//     as made by another site (Sec-Fetch-Site), save the opening of a page: 403;
//   - with an access token: a request that carries it neither as ?token=
//     nor in the cookie the first such request sets (named with the port,
//     as browsers keep cookies by host whatever the port): 403;
//   - a POST without a length (411) or with a body over maxBodyBytes (413);
//   - more clients than maxClients at once: 503 (Retry-After). A client is
//     a connection one request of which passed the gate; it is let in at
//     that request while fewer than maxClients are in.
// A browser opening a page gets a 403 for the token and a 503 as a short
// page that says what to do (the 503 page asks again itself).
// The connections not let in (yet) are bounded apart from the clients: past
// maxPending, the one waiting longest is shut down. A request's headers and
// body must be in within requestSeconds, from the connection's start or the
// end of the answer before; a connection past it is shut down (logged when
// a request had begun). The listen queue is long (1024) and drained each
// pass, so a flood of connections is refused quickly, not left waiting.
// libmicrohttpd bounds the headers (memory limit: 431) and closes clients
// that send or read nothing for idleSeconds. A refused request's body is
// read and dropped up to 64 KB before the answer (libmicrohttpd answers only
// once a body is in); a longer one ends the connection unanswered.
// libmicrohttpd's own messages (a client gone while it was sent to, a
// request line it could not parse, which it answers with 400) are not
// logged. No path reaches the file system: the handler makes every answer.
// HEAD gets the head of a long response, without its body.
//
// A long response (a picture stream, events) is an ofHttpFeed: the server
// asks it for bytes; when it has none, its connection sleeps (suspended)
// until wake(), so a waiting client costs nothing per pass. A sleeping
// connection is not watched: a client that left is noticed at the next
// wake(), so the program wakes its feeds now and then.
// Cost with no client: one epoll_wait per daemon and pass, and one on the
// server's own descriptor; per open connection, a look at its deadline.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ofLogThrottle.h"
#include "ofLoopWait.h"
#include "ofResult.h"
#include "ofUniqueFd.h"

struct MHD_Connection;
struct MHD_Daemon;
struct ofHttpServerConnection;

// A socket address to listen on, with its numeric text for the log.
struct ofSocketAddress {
    std::string text;
    sockaddr_storage address{};
    socklen_t length = 0;
};

struct ofHttpRequest {
    std::string method;
    std::string path;
    std::string body;
    // The client's numeric address, for the log.
    std::string peer;

    // A header's or a query parameter's value; valid while the handler runs.
    std::optional<std::string> header(const char* name) const;
    std::optional<std::string> query(const char* name) const;

    MHD_Connection* connection = nullptr;
};

// The body of a long response, asked for bytes as the client takes them.
class ofHttpFeed {
public:
    virtual ~ofHttpFeed() = default;
    // Copies up to `room` bytes that are ready into `buffer` and returns
    // their count; 0 when none are ready (the connection then sleeps until
    // wake()), -1 to end the response.
    virtual long read(char* buffer, std::size_t room) = 0;
    // Lets a sleeping connection ask again. Cheap when it is not asleep.
    void wake();

private:
    friend class ofHttpServer;
    friend struct ofHttpServerCallbacks;
    MHD_Connection* connection_ = nullptr;
    bool asleep_ = false;
};

// Feeds watched without being kept: each lives as long as its response.
class ofHttpFeedList {
public:
    // Adds a feed; those whose responses have ended are dropped then.
    void add(const std::shared_ptr<ofHttpFeed>& feed);
    // The feeds whose responses go on.
    int count() const;
    // Wakes each feed whose response goes on.
    void wakeAll() const;
    void clear() { feeds_.clear(); }

private:
    std::vector<std::weak_ptr<ofHttpFeed>> feeds_;
};

struct ofHttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    // A long response in place of `body`.
    std::shared_ptr<ofHttpFeed> feed;
    std::vector<std::pair<std::string, std::string>> headers;

    static ofHttpResponse text(int status, std::string body);
};

class ofHttpServer : private ofLoopWaitSource {
public:
    struct Settings {
        // The first must work; the later ones are taken where they can be.
        std::vector<ofSocketAddress> addresses;
        // Empty: no token is asked for.
        std::string accessToken;
        // The cookie's name, to which the port is added ("token-8080").
        std::string tokenCookie = "token";
        int maxClients = 8;
        // Connections no request of which has passed the gate yet, bounded
        // apart from the clients: past the bound, the one waiting longest goes.
        int maxPending = 32;
        std::size_t maxBodyBytes = 4096;
        std::size_t maxHeaderBytes = 16384;
        unsigned idleSeconds = 10;
        // A request's headers and body are in within this time of the
        // connection's start or of the end of the answer before, or the
        // connection ends.
        double requestSeconds = 5;
    };
    using Handler = std::function<ofHttpResponse(const ofHttpRequest&)>;
    // Seconds on a monotonic clock, for the pace of the log; tests give their own.
    using Clock = std::function<double()>;
    static constexpr double logWindowSeconds = 10;

    // `subject` starts the log lines ("web").
    explicit ofHttpServer(Handler handler, std::string subject = "web", Clock clock = ofSteadySeconds);
    ~ofHttpServer() override;
    ofHttpServer(const ofHttpServer&) = delete;
    ofHttpServer& operator=(const ofHttpServer&) = delete;

    // Listens on the settings' addresses; nothing is logged here.
    ofResult<void> start(Settings settings);
    // Ends every response and closes every connection.
    void stop();
    bool isRunning() const { return !daemons_.empty(); }
    // The addresses listened on, as "127.0.0.1 port 8080, ::1 port 8080".
    const std::string& description() const { return description_; }
    // The later addresses another program holds, as "::1 port 8080": a
    // client that reaches one talks to that program, not this one.
    const std::vector<std::string>& takenElsewhere() const { return taken_; }
    // The port listened on (the one the system chose for port 0).
    int port() const { return port_; }
    // This machine's name in lower case, which the Host check lets in; empty
    // when the system gives none.
    const std::string& hostName() const { return hostName_; }

    // Does what came since the last pass: new clients, requests, sending.
    void poll();
    // The client connections let in and open.
    int clientCount() const { return clients_; }
    // What the run loop waits on for the server: its epoll descriptor and
    // libmicrohttpd's next timeout while it runs, nothing otherwise. The
    // owner adds it to its run loop (ofEventLoop).
    ofLoopWaitSource& waitSource() { return *this; }
    const ofLoopWaitSource& waitSource() const { return *this; }

private:
    bool broughtNews() const override { return answered_; }
    bool nextWakeUp(ofWakeUp& wakeUp) const override;

    std::optional<ofHttpResponse> refusal(const ofHttpRequest& request, bool& tokenInQuery);
    bool hostIsOurs(MHD_Connection* connection, const std::string& host) const;
    // One refused request (or one libmicrohttpd refused) for the paced log.
    void noteRefused(const std::string& reason) const;
    void summarizeRefused() const;
    // The handler's answer to a request that passed the gate.
    int answer(const ofHttpRequest& request, bool tokenInQuery);
    int queue(MHD_Connection* connection, ofHttpResponse response, bool setCookie, bool headOnly);
    // Shuts down the oldest connection not let in when more than maxPending wait.
    void boundPending();
    // Ends a connection; `why`, when given, is logged as a refusal.
    void shutDown(ofHttpServerConnection& connection, const std::string& why);

    // libmicrohttpd's callbacks, in the source file.
    friend struct ofHttpServerCallbacks;

    Handler handler_;
    Settings settings_;
    std::vector<MHD_Daemon*> daemons_;
    ofUniqueFd epoll_;
    std::string description_;
    std::vector<std::string> taken_;
    int port_ = 0;
    std::string hostName_;
    int clients_ = 0;
    // Every open connection, in the order they came.
    std::vector<std::unique_ptr<ofHttpServerConnection>> connections_;
    std::string cookieName_;
    bool answered_ = false;
    ofHttpFeedList feeds_;
    std::string subject_;
    Clock clock_;
    mutable ofLogThrottle refusals_{logWindowSeconds};
    mutable std::string lastRefused_;
};
