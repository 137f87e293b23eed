// ofHttpServer: the daemons, the gate and the long responses (see
// ofHttpServer.h). Layer: web.
#include "ofHttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "ofEscapedText.h"
#include "ofLog.h"

namespace {
constexpr const char* refusedAsForeign = "Forbidden";

// What one request carries between libmicrohttpd's calls of the handler.
struct Exchange {
    std::string body;
    // The answer to a request refused at its headers, given once its body is
    // read (libmicrohttpd takes no answer while a body is coming).
    std::optional<ofHttpResponse> refused;
};

// A refused request's body is read and dropped up to this size; a longer
// one ends the connection without an answer.
constexpr std::size_t longestDroppedBody = 64 * 1024;

// libmicrohttpd reads a request's headers into at most half its room for
// the request, and copies the cookie into the other half before the handler
// sees them: with twice the headers' bound and some more, a request within
// the bound always gets to the gate (which answers a longer one 431).
// Without it a request of about half the room got no answer at all.
constexpr std::size_t extraRequestRoom = 4096;

// The listen queue: a flood of connections waits here while the server
// drains it (the system caps it at net.core.somaxconn).
constexpr int listenBacklog = 1024;
// Accepting and gating go on while connections wait, up to this many
// rounds of libmicrohttpd's (ten accepted each) per pass.
constexpr int acceptRoundsPerPass = 20;

// Whether a request opens a page in a browser, which gets its refusal as a page.
bool opensPage(const ofHttpRequest& request) {
    return request.method == MHD_HTTP_METHOD_GET &&
           request.header("Accept").value_or("").find("text/html") != std::string::npos;
}

// A short page for a browser: the refusal and what to do; with
// retrySeconds, it asks again itself.
std::string refusalPage(const std::string& title, const std::string& text, int retrySeconds) {
    const std::string refresh =
        retrySeconds > 0 ? "<meta http-equiv=\"refresh\" content=\"" + std::to_string(retrySeconds) + "\">" : "";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">" + refresh +
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" + title +
           "</title></head>\n<body style=\"font-family: sans-serif; margin: 2em; max-width: 40em\"><h1>" + title +
           "</h1><p>" + text + "</p></body></html>\n";
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Compares without leaking, through the time taken, how much of a secret matched.
bool sameSecret(const std::string& given, const std::string& secret) {
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (std::size_t i = 0; i < secret.size(); i++)
        difference |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
    return difference == 0;
}

// The numeric text and port of a socket address.
std::pair<std::string, int> numeric(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return {text, ntohs(v4.sin_port)};
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return {text, ntohs(v6.sin6_port)};
    }
    return {"", 0};
}

// A listening socket on `address` into `fd`; 0, or -errno.
int listeningSocket(const ofSocketAddress& address, ofUniqueFd& fd) {
    fd.reset(socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.isValid()) return -errno;
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address.address.ss_family == AF_INET6) setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
        listen(fd.get(), listenBacklog) != 0) {
        const int error = -errno;
        fd.reset();
        return error;
    }
    return 0;
}

// "HOST[:PORT]" or "[IPV6][:PORT]" split; port -1 when none is given.
bool splitHost(const std::string& value, std::string& host, int& port) {
    std::string rest;
    if (!value.empty() && value[0] == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string::npos) return false;
        host = value.substr(1, close - 1);
        rest = value.substr(close + 1);
    } else {
        const std::size_t colon = value.find(':');
        host = value.substr(0, colon);
        rest = colon == std::string::npos ? "" : value.substr(colon);
    }
    port = -1;
    if (rest.empty()) return !host.empty();
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
    if (rest.find_first_not_of("0123456789", 1) != std::string::npos) return false;
    port = std::atoi(rest.c_str() + 1);
    return !host.empty();
}
} // namespace

// One connection as the server keeps it (its socket context).
struct ofHttpServerConnection {
    MHD_Connection* connection = nullptr;
    int fd = -1;
    std::string peer;
    // A request on it passed the gate: it holds one of the clients' places.
    bool admitted = false;
    // Since when its next request is awaited (the connection's start, or
    // the end of the answer before); negative while a request is answered.
    double awaitedSince = 0;
    // The path of the awaited request, once its first line is in.
    std::optional<std::string> path;
    // Shut down by the server; libmicrohttpd closes it at its next pass.
    bool closing = false;
};

namespace {
ofHttpServerConnection* connectionOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<ofHttpServerConnection*>(info->socket_context) : nullptr;
}
} // namespace

// Whether the client closed its end: a connection that sleeps is not
// watched, so this is asked before it goes to sleep.
bool peerHasLeft(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    char byte;
    return info != nullptr && ::recv(info->connect_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// ---------------------------------------------------------------- callbacks

struct ofHttpServerCallbacks {
    static MHD_Result request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                              const char*, const char* upload, std::size_t* uploadSize, void** context) {
        auto& server = *static_cast<ofHttpServer*>(cls);
        auto* exchange = static_cast<Exchange*>(*context);
        ofHttpRequest request;
        request.method = method;
        request.path = url;
        request.connection = connection;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            request.peer = numeric(*reinterpret_cast<const sockaddr_storage*>(info->client_addr)).first;
        if (exchange == nullptr) {
            // The first call: the headers are in, the gate decides.
            *context = exchange = new Exchange;
            bool tokenInQuery = false;
            exchange->refused = server.refusal(request, tokenInQuery);
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
            const bool bodyComing = length != nullptr && std::strtoull(length, nullptr, 10) > 0;
            if (exchange->refused && bodyComing)
                return std::strtoull(length, nullptr, 10) <= longestDroppedBody ? MHD_YES : MHD_NO;
            if (exchange->refused)
                return static_cast<MHD_Result>(server.queue(connection, std::move(*exchange->refused), false, false));
            if (!bodyComing) return static_cast<MHD_Result>(server.answer(request, tokenInQuery));
            return MHD_YES;
        }
        if (*uploadSize > 0) {
            // A body longer than its length said is cut; a refused one is dropped.
            const std::size_t room =
                exchange->refused ? 0 : server.settings_.maxBodyBytes - std::min(exchange->body.size(), server.settings_.maxBodyBytes);
            exchange->body.append(upload, std::min(*uploadSize, room));
            *uploadSize = 0;
            return MHD_YES;
        }
        if (exchange->refused)
            return static_cast<MHD_Result>(server.queue(connection, std::move(*exchange->refused), false, false));
        request.body = std::move(exchange->body);
        const bool tokenInQuery = !server.settings_.accessToken.empty() && request.query("token").has_value();
        return static_cast<MHD_Result>(server.answer(request, tokenInQuery));
    }

    // The first line of a request is in: its path, for the log of a request
    // that is not in by its deadline (without the query, which may hold the token).
    static void* requestLine(void*, const char* uri, MHD_Connection* connection) {
        if (ofHttpServerConnection* held = connectionOf(connection)) {
            const std::string text = uri;
            held->path = text.substr(0, text.find('?'));
        }
        return nullptr;
    }

    // The answer is out (or the request was given up): the next request is awaited.
    static void completed(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        delete static_cast<Exchange*>(*context);
        *context = nullptr;
        if (ofHttpServerConnection* held = connectionOf(connection)) {
            held->awaitedSince = static_cast<ofHttpServer*>(cls)->clock_();
            held->path.reset();
        }
    }

    static void connection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
        auto& server = *static_cast<ofHttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto held = std::make_unique<ofHttpServerConnection>();
            held->connection = connection;
            held->awaitedSince = server.clock_();
            if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
                held->fd = info->connect_fd;
            if (const MHD_ConnectionInfo* info =
                    MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
                held->peer = numeric(*reinterpret_cast<const sockaddr_storage*>(info->client_addr)).first;
            *socketContext = held.get();
            server.connections_.push_back(std::move(held));
            server.boundPending();
            return;
        }
        auto* held = static_cast<ofHttpServerConnection*>(*socketContext);
        *socketContext = nullptr;
        if (held == nullptr) return;
        if (held->admitted) server.clients_--;
        auto& connections = server.connections_;
        connections.erase(std::find_if(connections.begin(), connections.end(),
                                       [held](const auto& kept) { return kept.get() == held; }));
    }

    static ssize_t read(void* cls, std::uint64_t, char* buffer, std::size_t room) {
        ofHttpFeed& feed = **static_cast<std::shared_ptr<ofHttpFeed>*>(cls);
        const long count = feed.read(buffer, room);
        if (count < 0 || (count == 0 && peerHasLeft(feed.connection_))) return MHD_CONTENT_READER_END_OF_STREAM;
        if (count == 0) {
            feed.asleep_ = true;
            MHD_suspend_connection(feed.connection_);
        }
        return count;
    }

    // The connection is done with the feed: a feed the program still holds
    // must not wake it any more.
    static void release(void* cls) {
        auto* held = static_cast<std::shared_ptr<ofHttpFeed>*>(cls);
        (*held)->connection_ = nullptr;
        (*held)->asleep_ = false;
        delete held;
    }
};

// ---------------------------------------------------------------- requests and responses

std::optional<std::string> ofHttpRequest::header(const char* name) const {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> ofHttpRequest::query(const char* name) const {
    const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void ofHttpFeed::wake() {
    if (!asleep_ || connection_ == nullptr) return;
    asleep_ = false;
    MHD_resume_connection(connection_);
}

void ofHttpFeedList::add(const std::shared_ptr<ofHttpFeed>& feed) {
    feeds_.erase(std::remove_if(feeds_.begin(), feeds_.end(), [](const auto& held) { return held.expired(); }),
                 feeds_.end());
    feeds_.push_back(feed);
}

int ofHttpFeedList::count() const {
    return static_cast<int>(
        std::count_if(feeds_.begin(), feeds_.end(), [](const auto& held) { return !held.expired(); }));
}

void ofHttpFeedList::wakeAll() const {
    for (const std::weak_ptr<ofHttpFeed>& held : feeds_)
        if (std::shared_ptr<ofHttpFeed> feed = held.lock()) feed->wake();
}

ofHttpResponse ofHttpResponse::text(int status, std::string body) {
    ofHttpResponse response;
    response.status = status;
    response.body = std::move(body) + "\n";
    return response;
}

// ---------------------------------------------------------------- the server

ofHttpServer::ofHttpServer(Handler handler, std::string subject, Clock clock)
    : handler_(std::move(handler)), subject_(std::move(subject)), clock_(std::move(clock)) {
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) == 0) hostName_ = lowered(name);
}

ofHttpServer::~ofHttpServer() { stop(); }

ofResult<void> ofHttpServer::start(Settings settings) {
    stop();
    settings_ = std::move(settings);
    ofResult<void> result;
    for (std::size_t i = 0; i < settings_.addresses.size() && result; i++) {
        const ofSocketAddress& address = settings_.addresses[i];
        ofUniqueFd listening;
        if (const int error = listeningSocket(address, listening)) {
            if (i == 0) result = ofError::fromCode("cannot listen on " + address.text, error);
            if (i > 0 && error == -EADDRINUSE) taken_.push_back(address.text + " port " + std::to_string(port_));
            continue;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        getsockname(listening.get(), reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = numeric(bound).second;
        // Room beyond the clients and the pending connections for those the
        // server has shut down and libmicrohttpd has not yet closed.
        const auto connectionLimit = static_cast<unsigned>(settings_.maxClients + 2 * settings_.maxPending);
        MHD_Daemon* daemon = MHD_start_daemon(
            MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
            reinterpret_cast<MHD_AccessHandlerCallback>(ofHttpServerCallbacks::request), this, MHD_OPTION_LISTEN_SOCKET,
            listening.get(), MHD_OPTION_CONNECTION_LIMIT, connectionLimit, MHD_OPTION_CONNECTION_TIMEOUT,
            settings_.idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, 2 * settings_.maxHeaderBytes + extraRequestRoom,
            MHD_OPTION_NOTIFY_CONNECTION, ofHttpServerCallbacks::connection, this, MHD_OPTION_NOTIFY_COMPLETED,
            ofHttpServerCallbacks::completed, this, MHD_OPTION_URI_LOG_CALLBACK, ofHttpServerCallbacks::requestLine,
            this, MHD_OPTION_END);
        if (daemon == nullptr) {
            result = ofError{"cannot serve on " + address.text};
            break;
        }
        // The daemon closes it when it stops.
        listening.release();
        daemons_.push_back(daemon);
        description_ += (description_.empty() ? "" : ", ") + address.text + " port " + std::to_string(port_);
        // Later addresses take the port the first one got.
        for (std::size_t j = i + 1; j < settings_.addresses.size(); j++) {
            sockaddr_storage& later = settings_.addresses[j].address;
            if (later.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(later).sin_port = htons(port_);
            if (later.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(later).sin6_port = htons(port_);
        }
    }
    cookieName_ = settings_.tokenCookie + "-" + std::to_string(port_);
    if (result) {
        epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
        if (!epoll_.isValid()) result = ofError::fromCode("cannot watch the sockets", -errno);
        for (MHD_Daemon* daemon : daemons_) {
            if (!result) break;
            epoll_event event{};
            event.events = EPOLLIN;
            const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
            if (info == nullptr || epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, info->epoll_fd, &event) != 0)
                result = ofError::fromCode("cannot watch the sockets", -errno);
        }
    }
    if (!result) stop();
    return result;
}

void ofHttpServer::stop() {
    if (daemons_.empty() && !epoll_.isValid()) return;
    epoll_.reset();
    // Sleeping connections are woken first: a daemon stops only with none.
    feeds_.wakeAll();
    feeds_.clear();
    for (MHD_Daemon* daemon : daemons_) MHD_stop_daemon(daemon);
    daemons_.clear();
    description_.clear();
    taken_.clear();
    clients_ = 0;
}

bool ofHttpServer::nextWakeUp(ofWakeUp& wakeUp) const {
    wakeUp.fd = epoll_.get();
    MHD_UNSIGNED_LONG_LONG soonest = std::numeric_limits<MHD_UNSIGNED_LONG_LONG>::max();
    for (MHD_Daemon* daemon : daemons_) {
        MHD_UNSIGNED_LONG_LONG milliseconds = 0;
        if (MHD_get_timeout(daemon, &milliseconds) == MHD_YES) soonest = std::min(soonest, milliseconds);
    }
    if (soonest != std::numeric_limits<MHD_UNSIGNED_LONG_LONG>::max())
        wakeUp.dueSeconds = ofSteadySeconds() + static_cast<double>(soonest) / 1000;
    for (const auto& held : connections_)
        if (!held->closing && held->awaitedSince >= 0) {
            const double due = held->awaitedSince + settings_.requestSeconds;
            if (wakeUp.dueSeconds < 0 || due < wakeUp.dueSeconds) wakeUp.dueSeconds = due;
        }
    return true;
}

void ofHttpServer::poll() {
    answered_ = false;
    if (!epoll_.isValid()) return;
    // Again while the sockets have more: a flood is drained, not left in the queue.
    for (int round = 0; round < acceptRoundsPerPass; round++) {
        for (MHD_Daemon* daemon : daemons_) MHD_run(daemon);
        epoll_event event;
        if (epoll_wait(epoll_.get(), &event, 1, 0) <= 0) break;
    }
    const double now = clock_();
    for (const auto& held : connections_)
        if (!held->closing && held->awaitedSince >= 0 && now - held->awaitedSince > settings_.requestSeconds) {
            // A connection that sent nothing of a request is merely idle.
            const std::string why =
                held->path ? "not in within " + std::to_string(static_cast<int>(settings_.requestSeconds)) + " s" : "";
            shutDown(*held, why);
        }
    summarizeRefused();
}

void ofHttpServer::boundPending() {
    const auto pending = [](const auto& held) { return !held->admitted && !held->closing; };
    if (std::count_if(connections_.begin(), connections_.end(), pending) <= settings_.maxPending) return;
    // The oldest first: connections_ is in the order they came.
    shutDown(**std::find_if(connections_.begin(), connections_.end(), pending),
             "more than " + std::to_string(settings_.maxPending) +
                 " connections without a request let in; the longest waiting is closed");
}

// libmicrohttpd has no call to close a connection: its socket is shut down,
// which libmicrohttpd sees as the client gone at its next pass.
void ofHttpServer::shutDown(ofHttpServerConnection& held, const std::string& why) {
    held.closing = true;
    ::shutdown(held.fd, SHUT_RDWR);
    if (!why.empty()) noteRefused(held.path.value_or("a request") + " from " + held.peer + ": " + why);
}

bool ofHttpServer::hostIsOurs(MHD_Connection* connection, const std::string& value) const {
    std::string host;
    int port = -1;
    if (!splitHost(lowered(value), host, port)) return false;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return false;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    const auto [address, localPort] = numeric(local);
    if ((port < 0 ? 80 : port) != localPort) return false;
    return host == address || host == "localhost" || (!hostName_.empty() && host == hostName_);
}

// Every refusal ends its connection, so that a refused client holds nothing.
std::optional<ofHttpResponse> ofHttpServer::refusal(const ofHttpRequest& request, bool& tokenInQuery) {
    const auto refuse = [&](int status, const char* answer, const std::string& why, const char* pageTitle = nullptr,
                            const std::string& pageText = "") {
        noteRefused(request.method + " " + request.path + " from " + request.peer + ": " + why);
        ofHttpResponse response = ofHttpResponse::text(status, answer);
        const int retrySeconds = status == 503 ? 5 : 0;
        if (retrySeconds > 0) response.headers.emplace_back("Retry-After", std::to_string(retrySeconds));
        if (pageTitle != nullptr && opensPage(request)) {
            response.contentType = "text/html; charset=utf-8";
            response.body = refusalPage(pageTitle, pageText, retrySeconds);
            response.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
        }
        response.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
        return response;
    };
    const MHD_ConnectionInfo* headerSize =
        MHD_get_connection_info(request.connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (headerSize != nullptr && headerSize->header_size > settings_.maxHeaderBytes)
        return refuse(431, "Request header fields too large",
                      "headers of " + std::to_string(headerSize->header_size) + " bytes, over " +
                          std::to_string(settings_.maxHeaderBytes));
    const std::optional<std::string> host = request.header("Host");
    if (!host || !hostIsOurs(request.connection, *host))
        return refuse(403, refusedAsForeign, "Host \"" + host.value_or("") + "\" is not this server");
    const bool isPost = request.method == MHD_HTTP_METHOD_POST;
    if (!isPost && request.method != MHD_HTTP_METHOD_GET && request.method != MHD_HTTP_METHOD_HEAD)
        return refuse(405, "Method not allowed", "the method is not GET, HEAD or POST");
    const std::optional<std::string> origin = request.header("Origin");
    if (isPost && origin && lowered(*origin) != "http://" + lowered(*host))
        return refuse(403, refusedAsForeign, "Origin \"" + *origin + "\" is another site");
    const std::optional<std::string> site = request.header("Sec-Fetch-Site");
    const bool opensPage = request.method == MHD_HTTP_METHOD_GET && request.header("Sec-Fetch-Mode") == "navigate";
    if (site == "cross-site" && !opensPage) return refuse(403, refusedAsForeign, "a request made by another site");
    if (!settings_.accessToken.empty()) {
        const std::optional<std::string> inQuery = request.query("token");
        const char* inCookie = MHD_lookup_connection_value(request.connection, MHD_COOKIE_KIND, cookieName_.c_str());
        tokenInQuery = inQuery && sameSecret(*inQuery, settings_.accessToken);
        if (!tokenInQuery && !(inCookie != nullptr && sameSecret(inCookie, settings_.accessToken)))
            return refuse(403, "Forbidden: open the address with ?token= that the program printed", "no access token",
                          "No access",
                          "This address lacks the access token. Open the address with <b>?token=</b> that the "
                          "program printed when it started (in its terminal or log).");
    }
    if (isPost) {
        const std::optional<std::string> length = request.header("Content-Length");
        if (!length) return refuse(411, "Length required", "a POST without a length");
        if (length->find_first_not_of("0123456789") != std::string::npos || length->size() > 9 ||
            std::stoul(*length) > settings_.maxBodyBytes)
            return refuse(413, "Body too large",
                          "a body of " + *length + " bytes, over " + std::to_string(settings_.maxBodyBytes));
    }
    // A connection is let in at its first request that passes the gate while
    // fewer than maxClients are in, so the clients are served in the order they ask.
    ofHttpServerConnection* held = connectionOf(request.connection);
    if (held != nullptr && !held->admitted && clients_ < settings_.maxClients) {
        held->admitted = true;
        clients_++;
    }
    if (held == nullptr || !held->admitted)
        return refuse(503, "Too many clients", "more than " + std::to_string(settings_.maxClients) + " clients",
                      "Too many clients",
                      "Every place for a client is taken. This page tries again in a few seconds; closing another "
                      "page or tab of this address frees a place.");
    return std::nullopt;
}

// The reason holds what the client sent (its path, Host, Origin): escaped.
void ofHttpServer::noteRefused(const std::string& reason) const {
    const double now = clock_();
    summarizeRefused();
    std::string said = ofEscapedText(reason);
    if (refusals_.occurs(now))
        ofLogf(OF_LOG_WARNING, "%s: refused a request: %s", subject_.c_str(), said.c_str());
    else
        lastRefused_ = std::move(said);
}

void ofHttpServer::summarizeRefused() const {
    if (const long count = refusals_.summaryDue(clock_()))
        ofLogf(OF_LOG_WARNING, "%s: refused %ld more requests in %.0f s; the last: %s", subject_.c_str(), count,
               refusals_.windowSeconds(), lastRefused_.c_str());
}

int ofHttpServer::answer(const ofHttpRequest& request, bool tokenInQuery) {
    answered_ = true;
    ofHttpResponse response = handler_(request);
    if (response.status >= 400) {
        const std::string& why = response.body;
        noteRefused(request.method + " " + request.path + " from " + request.peer + ": " +
                    why.substr(0, why.find_last_not_of('\n') + 1));
    }
    return queue(request.connection, std::move(response), tokenInQuery, request.method == MHD_HTTP_METHOD_HEAD);
}

int ofHttpServer::queue(MHD_Connection* connection, ofHttpResponse response, bool setCookie, bool headOnly) {
    if (ofHttpServerConnection* held = connectionOf(connection)) held->awaitedSince = -1;
    // libmicrohttpd leaves out the body of HEAD only where it knows its length.
    if (headOnly) response.feed.reset();
    MHD_Response* answer = nullptr;
    if (response.feed) {
        response.feed->connection_ = connection;
        feeds_.add(response.feed);
        answer = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, ofHttpServerCallbacks::read,
                                                   new std::shared_ptr<ofHttpFeed>(std::move(response.feed)),
                                                   ofHttpServerCallbacks::release);
    } else {
        answer = MHD_create_response_from_buffer(response.body.size(), response.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (answer == nullptr) return MHD_NO;
    MHD_add_response_header(answer, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
    MHD_add_response_header(answer, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(answer, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(answer, "X-Frame-Options", "DENY");
    // The token may be in the address: it goes to no other site.
    MHD_add_response_header(answer, "Referrer-Policy", "no-referrer");
    if (setCookie) {
        const std::string cookie = cookieName_ + "=" + settings_.accessToken + "; Path=/; HttpOnly; SameSite=Strict";
        MHD_add_response_header(answer, MHD_HTTP_HEADER_SET_COOKIE, cookie.c_str());
    }
    for (const auto& [name, value] : response.headers) MHD_add_response_header(answer, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), answer);
    MHD_destroy_response(answer);
    return queued;
}
