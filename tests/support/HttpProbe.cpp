// HttpProbe: see HttpProbe.h.
#include "HttpProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "PollBound.h"

namespace {
using Clock = std::chrono::steady_clock;

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char above 127 may be.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The status and headers of an answer whose head is complete in `text`;
// `headLength` is where the body starts.
HttpReply parseHead(const std::string& text, std::size_t& headLength) {
    HttpReply reply;
    const std::size_t end = text.find("\r\n\r\n");
    // Until the blank line has arrived the status stays 0 and `headLength` is left alone, so
    // callers can parse a growing buffer again and again.
    if (end == std::string::npos || text.compare(0, 5, "HTTP/") != 0) return reply;
    headLength = end + 4;
    // For "HTTP/1.1 404 Not Found" atoi starts after the first space and stops at the next one,
    // giving 404.
    reply.status = std::atoi(text.c_str() + text.find(' ') + 1);
    // Skips the status line. In a head without headers this gives end + 2, so the loop does not
    // run.
    std::size_t line = text.find("\r\n") + 2;
    while (line < end) {
        // Always found: the last header's line break is the one at `end`.
        const std::size_t next = text.find("\r\n", line);
        const std::string header = text.substr(line, next - line);
        const std::size_t colon = header.find(':');
        if (colon != std::string::npos) {
            std::string value = header.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // A header that comes twice keeps its last value.
            reply.headers[lowered(header.substr(0, colon))] = value;
        }
        line = next + 2;
    }
    return reply;
}
} // namespace

HttpProbe::HttpProbe(std::string host, int port, Pump pump) : host_(std::move(host)), port_(port), pump_(std::move(pump)) {}

HttpProbe::~HttpProbe() { closeWatching(); }

// Returns a non-blocking socket that may still be connecting, or -1. The caller owns it; sendAll
// waits until it can be written to.
int HttpProbe::connectSocket() {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    // The address family follows from which notation parses. Host names fail both and give -1, as
    // nothing is looked up.
    if (inet_pton(AF_INET, host_.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port_));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, host_.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port_));
        length = sizeof *v6;
    } else {
        return -1;
    }
    const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // EINPROGRESS is the usual result of a non-blocking connect, not a failure; a refusal that
    // comes later shows up in sendAll.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool HttpProbe::sendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (Clock::now() > deadline) return false;
        // May take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a closed peer into
        // an error instead of a SIGPIPE that would end the test process.
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        // These errors mean a full buffer or a connection not up yet, so they are tried again
        // until the deadline; others end the send.
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) return false;
        if (pump_) pump_();
        // With a pump the wait is 1 ms, so a server in this process gets its turn often; otherwise
        // 10 ms. The result is not needed, since the next send tells the state.
        pollfd writable{fd, POLLOUT, 0};
        ::poll(&writable, 1, pump_ ? 1 : 10);
    }
    return true;
}

void HttpProbe::readUntil(int fd, std::string& buffer, const std::function<bool(const std::string&)>& enough,
                          Clock::time_point deadline) {
    char chunk[16384];
    // `enough` is asked before the first recv, so bytes already in the buffer count. The caller is
    // not told why reading stopped and must judge by the buffer.
    while (!enough(buffer) && Clock::now() < deadline) {
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count > 0) {
            buffer.append(chunk, static_cast<std::size_t>(count));
            continue;
        }
        // 0 is the orderly end of the stream; it is tested first because errno means nothing then.
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
        if (pump_) pump_();
        pollfd readable{fd, POLLIN, 0};
        ::poll(&readable, 1, pump_ ? 1 : 10);
    }
}

std::string HttpProbe::compose(const std::string& method, const std::string& path,
                               const std::map<std::string, std::string>& headers, const std::string& body) const {
    std::string text = method + " " + path + " HTTP/1.1\r\n";
    bool hasHost = false;
    // Header names are compared without regard to case, so a caller's "host" also replaces the
    // default one.
    for (const auto& [name, value] : headers) hasHost = hasHost || lowered(name) == "host";
    if (!hasHost) {
        // A colon occurs only in IPv6 addresses, which need brackets to set the port apart: ::1
        // with port 8080 becomes [::1]:8080.
        const bool v6 = host_.find(':') != std::string::npos;
        text += "Host: " + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + "\r\n";
    }
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    // A POST with an empty body still says Content-Length: 0, so the server need not guess whether
    // a body follows.
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

HttpReply HttpProbe::request(const std::string& method, const std::string& path,
                             const std::map<std::string, std::string>& headers, const std::string& body,
                             std::chrono::milliseconds timeout) {
    std::map<std::string, std::string> closing = headers;
    // Asks the server to close after answering, so an answer without Content-Length ends with the
    // connection and not only at the deadline.
    closing["Connection"] = "close";
    return raw(compose(method, path, closing, body), timeout);
}

HttpReply HttpProbe::raw(const std::string& bytes, std::chrono::milliseconds timeout) {
    // One deadline covers both sending and reading.
    const auto deadline = Clock::now() + scaledBound(timeout);
    const int fd = connectSocket();
    if (fd < 0) return {};
    std::string received;
    if (sendAll(fd, bytes, deadline)) {
        // Until the connection ends or the body is as long as it said.
        readUntil(
            fd, received,
            [](const std::string& text) {
                std::size_t head = 0;
                const HttpReply reply = parseHead(text, head);
                const std::string length = reply.header("content-length");
                // With a head of 100 bytes and Content-Length 20, reading stops at 120 bytes.
                // Without a length it goes on to the end or the deadline.
                return reply.status != 0 && !length.empty() && text.size() >= head + std::stoul(length);
            },
            deadline);
    }
    ::close(fd);
    std::size_t head = 0;
    HttpReply reply = parseHead(received, head);
    // A body cut short by the deadline is still returned with its status; a test that cares must
    // compare the length.
    if (reply.status != 0) reply.body = received.substr(head);
    return reply;
}

HttpReply HttpProbe::startWatching(const std::string& path, const std::map<std::string, std::string>& headers,
                                   std::chrono::milliseconds timeout) {
    // There is one watched connection at a time; a new one replaces the old and its leftover
    // bytes.
    closeWatching();
    const auto deadline = Clock::now() + scaledBound(timeout);
    watching_ = connectSocket();
    if (watching_ < 0 || !sendAll(watching_, compose("GET", path, headers, ""), deadline)) return {};
    std::string received;
    readUntil(watching_, received, [](const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; },
              deadline);
    std::size_t head = 0;
    HttpReply reply = parseHead(received, head);
    // The recv that completes the head may bring the start of the body too; it is kept for
    // readWatched.
    if (reply.status != 0) watchedRest_ = received.substr(head);
    return reply;
}

std::string HttpProbe::readWatched(std::size_t bytes, std::chrono::milliseconds timeout) {
    if (watching_ < 0) return {};
    // Bytes left over from the head come first and count towards `bytes`. The result can be longer
    // than asked, as whole chunks are appended, or shorter at the end or deadline.
    std::string received = std::move(watchedRest_);
    watchedRest_.clear();
    readUntil(watching_, received, [bytes](const std::string& text) { return text.size() >= bytes; },
              Clock::now() + scaledBound(timeout));
    return received;
}

std::size_t HttpProbe::drainWatched() {
    if (watching_ < 0) return 0;
    std::size_t total = 0;
    char chunk[65536];
    // Stops when nothing is waiting, at the end of the stream or on an error, without telling them
    // apart.
    for (ssize_t count; (count = ::recv(watching_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
        total += static_cast<std::size_t>(count);
    return total;
}

bool HttpProbe::startSending(const std::string& bytes, std::chrono::milliseconds timeout) {
    closeWatching();
    watching_ = connectSocket();
    return watching_ >= 0 && sendAll(watching_, bytes, Clock::now() + scaledBound(timeout));
}

bool HttpProbe::waitForClose(std::chrono::milliseconds timeout) {
    if (watching_ < 0) return false;
    // The predicate below is never satisfied, so what arrives just collects here and is thrown
    // away.
    std::string ignored;
    // Returns at the end of the stream, a reset or the deadline; which one,
    // the next read tells (an end and a reset read as an end from then on).
    readUntil(
        watching_, ignored, [](const std::string&) { return false; }, Clock::now() + scaledBound(timeout));
    char byte;
    const ssize_t count = ::recv(watching_, &byte, 1, MSG_DONTWAIT);
    // EAGAIN means the connection is still open with nothing to read, so the deadline ended the
    // wait: false.
    return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void HttpProbe::closeWatching() {
    if (watching_ >= 0) ::close(watching_);
    // The -1 makes a second call harmless, and the other methods take it as no connection.
    watching_ = -1;
    watchedRest_.clear();
}
