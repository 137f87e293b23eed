// HttpProbe: a small HTTP/1.1 client for tests of the web page: sends a
// request exactly as written (any Host, Origin or cookie, a bad one too) and
// reads the answer, or keeps a connection open as a client that watches.
// Every wait is a bounded poll (its bound scaled, PollBound); `pump` runs
// between polls, so a server in the test's own process (ofHttpServer::poll)
// can answer.
// Limits: plain TCP to a numeric IPv4 or IPv6 address; answers are read
// until their length, the connection's end or the deadline.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

struct HttpReply {
    int status = 0; // 0: no answer
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    std::string header(const std::string& lowerName) const {
        const auto found = headers.find(lowerName);
        return found == headers.end() ? "" : found->second;
    }
};

class HttpProbe {
public:
    using Pump = std::function<void()>;

    HttpProbe(std::string host, int port, Pump pump = {});
    ~HttpProbe();
    HttpProbe(const HttpProbe&) = delete;
    HttpProbe& operator=(const HttpProbe&) = delete;

    // One request on a new connection; `headers` are written as given, after
    // Host (unless `headers` has one) and before Content-Length (with a body).
    HttpReply request(const std::string& method, const std::string& path,
                      const std::map<std::string, std::string>& headers = {}, const std::string& body = "",
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Opens a connection, sends the request and reads the answer's head
    // only; the connection stays open (watching) until closeWatching().
    HttpReply startWatching(const std::string& path, const std::map<std::string, std::string>& headers = {},
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads what the watched answer sends until `bytes` more came or the deadline.
    std::string readWatched(std::size_t bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads and drops what the watched answer has sent so far, without
    // waiting; returns how many bytes.
    std::size_t drainWatched();
    void closeWatching();
    // Opens a connection and sends `bytes` (a request cut short, say); it
    // stays open as the watched one, its answer not awaited.
    bool startSending(const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads and drops what comes on the watched connection until the server
    // closes it (true) or the deadline (false).
    bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Sends raw bytes on a new connection and reads the answer.
    HttpReply raw(const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    int connectSocket();
    bool sendAll(int fd, const std::string& bytes, std::chrono::steady_clock::time_point deadline);
    // Reads into `buffer` until `enough` says so, the end or the deadline.
    void readUntil(int fd, std::string& buffer, const std::function<bool(const std::string&)>& enough,
                   std::chrono::steady_clock::time_point deadline);
    std::string compose(const std::string& method, const std::string& path,
                        const std::map<std::string, std::string>& headers, const std::string& body) const;

    std::string host_;
    int port_;
    Pump pump_;
    int watching_ = -1;
    std::string watchedRest_;
};
