// ofHttpServer's gate and long responses, in the test's own process: the
// server runs in the probe's pump (poll() between the client's waits), on a
// loopback port, with a handler that answers every request it is handed.
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "FreePort.h"
#include "HttpProbe.h"
#include "ofHttpBroadcast.h"
#include "ofHttpServer.h"

namespace {

ofSocketAddress loopback(int port) {
    ofSocketAddress address;
    address.text = "127.0.0.1";
    auto& v4 = reinterpret_cast<sockaddr_in&>(address.address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.length = sizeof v4;
    return address;
}

std::string machineName() {
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return name;
}

class HttpServer : public ::testing::Test {
protected:
    // Starts with `token` (empty: none); every request that passes gets
    // 200 and "<method> <path> <body>", /stream the broadcast.
    void start(const std::string& token = "") {
        ofHttpServer::Settings settings;
        settings.addresses.push_back(loopback(0));
        settings.accessToken = token;
        const ofResult<void> started = server_.start(settings);
        ASSERT_TRUE(started) << started.error().reason;
        port_ = server_.port();
        probe_ = std::make_unique<HttpProbe>("127.0.0.1", port_, [this] { server_.poll(); });
    }
    std::string here() const { return "127.0.0.1:" + std::to_string(port_); }

    ofHttpBroadcast broadcast_;
    std::vector<std::string> handled_;
    double now_ = 0;
    ofHttpServer server_{[this](const ofHttpRequest& request) {
                            handled_.push_back(request.method + " " + request.path);
                            if (request.path == "/stream") {
                                ofHttpResponse response;
                                response.feed = broadcast_.follow();
                                return response;
                            }
                            return ofHttpResponse::text(200, request.method + " " + request.path + " " + request.body);
                        },
                        "web", [this] { return now_; }};
    int port_ = 0;
    std::unique_ptr<HttpProbe> probe_;
};

TEST_F(HttpServer, TheGateRefusesForeignHostsOriginsMethodsAndBodiesBeforeTheHandler) {
    start();
    const std::string ours = here();
    struct Case {
        const char* what;
        std::string method;
        std::map<std::string, std::string> headers;
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"the address reached", "GET", {}, "", 200},
        {"localhost", "GET", {{"Host", "localhost:" + std::to_string(port_)}}, "", 200},
        {"the machine's name, in capitals", "GET", {{"Host", "LOCALHOST:" + std::to_string(port_)}}, "", 200},
        {"the machine's own name", "GET", {{"Host", machineName() + ":" + std::to_string(port_)}}, "", 200},
        {"a name that rebinds", "GET", {{"Host", "attacker.example:" + std::to_string(port_)}}, "", 403},
        {"another port", "GET", {{"Host", "127.0.0.1:1"}}, "", 403},
        {"no port (80)", "GET", {{"Host", "127.0.0.1"}}, "", 403},
        {"another address", "GET", {{"Host", "127.0.0.2:" + std::to_string(port_)}}, "", 403},
        {"a broken host", "GET", {{"Host", "[::1:" + std::to_string(port_)}}, "", 403},
        {"a same-origin POST", "POST", {{"Origin", "http://" + ours}}, "{}", 200},
        {"a POST from no browser", "POST", {}, "{}", 200},
        {"a POST from another site", "POST", {{"Origin", "http://attacker.example"}}, "{}", 403},
        {"a POST from the same host, another port", "POST", {{"Origin", "http://127.0.0.1:1"}}, "{}", 403},
        {"a POST from an opaque origin", "POST", {{"Origin", "null"}}, "{}", 403},
        {"a POST from a name that ends in ours",
         "POST",
         {{"Host", "localhost:" + std::to_string(port_)}, {"Origin", "http://evillocalhost:" + std::to_string(port_)}},
         "{}",
         403},
        {"a picture embedded by another site", "GET", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}}, "", 403},
        {"a link from another site to the page", "GET", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}}, "", 200},
        {"a body over the limit", "POST", {}, std::string(4097, 'x'), 413},
        {"a body at the limit", "POST", {}, std::string(4096, 'x'), 200},
        {"another method", "DELETE", {}, "", 405},
        {"HEAD, answered without a body", "HEAD", {}, "", 200},
    };
    for (const Case& c : cases) {
        handled_.clear();
        const HttpReply reply = probe_->request(c.method, "/x", c.headers, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        EXPECT_EQ(handled_.size(), c.status == 200 ? 1u : 0u) << c.what;
        if (c.status == 200) {
            EXPECT_EQ(reply.body, c.method == "HEAD" ? "" : c.method + " /x " + c.body + "\n") << c.what;
        }
    }
}

TEST_F(HttpServer, APostWithoutALengthAndOneLongerThanCanBeDroppedAreNotHandled) {
    start();
    const HttpReply chunked = probe_->raw("POST /x HTTP/1.1\r\nHost: " + here() +
                                         "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.status, 411);
    const HttpReply huge = probe_->raw("POST /x HTTP/1.1\r\nHost: " + here() +
                                      "\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(huge.status, 0) << "the connection ends unanswered";
    EXPECT_TRUE(handled_.empty());
    const HttpReply headers =
        probe_->request("GET", "/x", {{"X-Long", std::string(20000, 'a')}});
    EXPECT_EQ(headers.status, 431);
}

TEST_F(HttpServer, WithATokenOnlyTheTokenOrItsCookieGetsIn) {
    start("0123456789abcdef");
    EXPECT_EQ(probe_->request("GET", "/").status, 403);
    EXPECT_EQ(probe_->request("GET", "/?token=0123456789abcdee").status, 403);
    EXPECT_EQ(probe_->request("GET", "/?token=0123456789abcdef0").status, 403);
    const HttpReply first = probe_->request("GET", "/?token=0123456789abcdef");
    EXPECT_EQ(first.status, 200);
    // Browsers keep cookies by host, whatever the port: the name carries the
    // port, so that two servers on one machine keep their own.
    const std::string cookieName = "token-" + std::to_string(port_);
    const std::string cookie = first.header("set-cookie");
    EXPECT_EQ(cookie.substr(0, cookie.find(';')), cookieName + "=0123456789abcdef");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(probe_->request("POST", "/command", {{"Cookie", cookieName + "=0123456789abcdef"}}, "{}").status, 200);
    EXPECT_EQ(probe_->request("POST", "/command", {{"Cookie", cookieName + "=wrong"}}, "{}").status, 403);
    EXPECT_EQ(probe_->request("POST", "/command", {{"Cookie", "token-1=0123456789abcdef"}}, "{}").status, 403)
        << "another server's cookie";
    // The token opens no other door: a foreign host stays out.
    EXPECT_EQ(probe_->request("GET", "/?token=0123456789abcdef", {{"Host", "attacker.example:" + std::to_string(port_)}}).status,
              403);
}

TEST_F(HttpServer, TheNinthClientGets503UntilOneOfTheEightLeaves) {
    start();
    std::vector<std::unique_ptr<HttpProbe>> watchers;
    for (int i = 0; i < 8; i++) {
        watchers.push_back(std::make_unique<HttpProbe>("127.0.0.1", port_, [this] { server_.poll(); }));
        EXPECT_EQ(watchers.back()->startWatching("/stream").status, 200) << "client " << i + 1;
    }
    EXPECT_EQ(server_.clientCount(), 8);
    const HttpReply ninth = probe_->request("GET", "/x");
    EXPECT_EQ(ninth.status, 503);
    EXPECT_EQ(ninth.header("retry-after"), "5");
    EXPECT_EQ(probe_->request("GET", "/x").status, 503) << "a refused client's leaving freed a place";
    watchers.pop_back();
    // A sleeping connection is noticed closed when it is next sent to.
    broadcast_.nextMessage().assign(10, 'x');
    broadcast_.publish();
    for (int pass = 0; pass < 1000 && server_.clientCount() == 8; pass++) {
        server_.poll();
        usleep(1000);
    }
    EXPECT_EQ(probe_->request("GET", "/x").status, 200);
}

TEST_F(HttpServer, RefusalsAreLoggedOnceThenSummedUpEveryTenSeconds) {
    start();
    const std::string log = CapturedOutput::of([&] {
                                for (int i = 0; i < 5; i++) probe_->request("GET", "/x", {{"Host", "attacker.example"}});
                                now_ = 10;
                                server_.poll();
                            }).out;
    EXPECT_NE(log.find("web: refused a request: GET /x from 127.0.0.1: Host \"attacker.example\" is not this server"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("web: refused 4 more requests in 10 s; the last: GET /x"), std::string::npos) << log;
}

// The later addresses are taken where they can be; one that another program
// holds is named, since a browser that reaches it talks to that program.
TEST_F(HttpServer, ALaterAddressAnotherProgramHoldsIsNamed) {
    const int held = freeLoopbackPort(PortKind::tcp);
    const ofUniqueFd other = bindIpv6Loopback(PortKind::tcp, held);
    ASSERT_TRUE(other.isValid());
    ofSocketAddress ipv6;
    ipv6.text = "::1";
    auto& v6 = reinterpret_cast<sockaddr_in6&>(ipv6.address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    ipv6.length = sizeof v6;
    ofHttpServer::Settings settings;
    settings.addresses = {loopback(held), ipv6};
    ASSERT_TRUE(server_.start(settings));
    EXPECT_EQ(server_.description(), "127.0.0.1 port " + std::to_string(held));
    EXPECT_EQ(server_.takenElsewhere(), std::vector<std::string>{"::1 port " + std::to_string(held)});
    server_.stop();
    EXPECT_TRUE(server_.takenElsewhere().empty());
}

// What a client sent (its Host, its path) cannot write a line of its own or
// steer the terminal: the log line has it escaped.
TEST_F(HttpServer, AClientsTextsAreLoggedEscaped) {
    start();
    const std::string log = CapturedOutput::of([&] {
                                probe_->request("GET", "/a\xff", {{"Host", "evil\x1b[2J.example"}});
                            }).out;
    EXPECT_NE(log.find("web: refused a request: GET /a\\xff from 127.0.0.1: Host \"evil\\x1b[2J.example\" is "
                       "not this server"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

// A follower that reads nothing while pictures are published gets the newest
// one when it reads again, not the ones it missed.
TEST_F(HttpServer, ASlowFollowerSkipsToTheNewestMessageAndNoneIsQueued) {
    start();
    HttpProbe watcher("127.0.0.1", port_, [this] { server_.poll(); });
    ASSERT_EQ(watcher.startWatching("/stream").status, 200);
    const auto publish = [&](const std::string& text) {
        ofHttpBroadcast::Message& message = broadcast_.nextMessage();
        message.assign(text.begin(), text.end());
        broadcast_.publish();
    };
    publish("<one>");
    EXPECT_NE(watcher.readWatched(5).find("<one>"), std::string::npos);
    // Not read meanwhile: only the newest may come next.
    publish("<two>");
    publish("<three>");
    const std::string next = watcher.readWatched(12, std::chrono::milliseconds(500));
    EXPECT_EQ(next.find("<two>"), std::string::npos) << next;
    EXPECT_NE(next.find("<three>"), std::string::npos) << next;
    EXPECT_EQ(broadcast_.followerCount(), 1);
}

// A text as runs of one letter, "900 a, 2000 c": a wrong one fails readably.
std::string runsOf(const std::string& text) {
    std::string runs;
    for (std::size_t start = 0, end = 0; start < text.size(); start = end) {
        end = std::min(text.find_first_not_of(text[start], start), text.size());
        runs += (runs.empty() ? "" : ", ") + std::to_string(end - start) + " " + text[start];
    }
    return runs;
}

// A follower finishes the message it is sending, from its own buffer,
// however many are published meanwhile; then it goes on with the newest.
TEST(HttpBroadcast, AFollowerSendsAMessageWholeThenTheNewest) {
    ofHttpBroadcast broadcast;
    const std::shared_ptr<ofHttpFeed> follower = broadcast.follow();
    // Each longer than the last, so that a buffer filled again under the
    // follower shows as other bytes, not as a read past its end.
    const auto publish = [&](char letter, std::size_t length) {
        broadcast.nextMessage().assign(length, letter);
        broadcast.publish();
    };
    publish('a', 1000);
    char part[100];
    ASSERT_EQ(follower->read(part, sizeof part), 100);
    publish('b', 1500);
    publish('c', 2000);
    std::string received;
    char sink[512];
    // Bounded, should the follower never run dry.
    for (long count; received.size() < 10000 && (count = follower->read(sink, sizeof sink)) > 0;)
        received.append(sink, static_cast<std::size_t>(count));
    EXPECT_EQ(runsOf(received), "900 a, 2000 c");
}

// Clients without the token hold no place: refused, their connections end,
// and the clients' places stay for those with it.
TEST_F(HttpServer, RefusedConnectionsHoldNoClientsPlace) {
    start("0123456789abcdef");
    // A refused POST's answer waits for its body: a connection that would
    // otherwise stay open for the next one.
    std::vector<std::unique_ptr<HttpProbe>> refused;
    for (int i = 0; i < 8; i++) {
        refused.push_back(std::make_unique<HttpProbe>("127.0.0.1", port_, [this] { server_.poll(); }));
        ASSERT_TRUE(refused.back()->startSending("POST /command HTTP/1.1\r\nHost: " + here() +
                                                 "\r\nContent-Length: 2\r\n\r\n{}"));
    }
    EXPECT_EQ(probe_->request("GET", "/x?token=0123456789abcdef").status, 200);
    EXPECT_EQ(server_.clientCount(), 0);
    for (const auto& connection : refused) EXPECT_TRUE(connection->waitForClose()) << "a refusal ends its connection";
}

// A request must be in, headers and body, within requestSeconds of the
// connection's start: a client that sends a byte now and then is closed.
TEST_F(HttpServer, ARequestNotInWithinItsDeadlineEndsItsConnection) {
    start();
    HttpProbe slow("127.0.0.1", port_, [this] { server_.poll(); });
    const CapturedOutput output = CapturedOutput::of([&] {
        ASSERT_TRUE(slow.startSending("GET /slow HTTP/1.1\r\nHost: " + here() + "\r\nX-A: "));
        EXPECT_FALSE(slow.waitForClose(std::chrono::milliseconds(200))) << "within its time it stays";
        now_ += ofHttpServer::Settings().requestSeconds + 1;
        EXPECT_TRUE(slow.waitForClose());
    });
    EXPECT_NE(output.out.find("web: refused a request: /slow from 127.0.0.1: not in within"), std::string::npos)
        << output.out;
    EXPECT_TRUE(handled_.empty());
}

// Connections that have not yet passed the gate are bounded apart from the
// clients: past the bound the one waiting longest goes, so a crowd of slow
// or silent connections never keeps a client with the token out.
TEST_F(HttpServer, SlowConnectionsBeyondTheirBoundGiveWayToNewOnes) {
    start("0123456789abcdef");
    const int waiting = ofHttpServer::Settings().maxPending + 8;
    std::vector<std::unique_ptr<HttpProbe>> slow;
    for (int i = 0; i < waiting; i++) {
        slow.push_back(std::make_unique<HttpProbe>("127.0.0.1", port_));
        ASSERT_TRUE(slow.back()->startSending("GET / HTTP/1.1\r\nHost: " + here() + "\r\n"));
    }
    EXPECT_EQ(probe_->request("GET", "/x?token=0123456789abcdef").status, 200);
    int closed = 0;
    for (const auto& connection : slow) closed += connection->waitForClose(std::chrono::milliseconds(0)) ? 1 : 0;
    EXPECT_GE(closed, 8);
}

// A flood of connections, silent ones and ones without the token, waits in
// the listen queue and is drained: a client with the token is answered.
TEST_F(HttpServer, AFloodOfConnectionsDrainsAndAClientWithTheTokenIsAnswered) {
    start("0123456789abcdef");
    std::vector<std::unique_ptr<HttpProbe>> flood;
    const std::string request = "GET / HTTP/1.1\r\nHost: " + here() + "\r\n\r\n";
    for (int i = 0; i < 300; i++) {
        flood.push_back(std::make_unique<HttpProbe>("127.0.0.1", port_));
        flood.back()->startSending(i % 2 == 0 ? request : "", std::chrono::milliseconds(0));
    }
    EXPECT_EQ(probe_->request("GET", "/x?token=0123456789abcdef").status, 200);
}

// A refusal a browser opens as a page is a short page that says what to do:
// open the printed address, or wait while it tries again.
TEST_F(HttpServer, ARefusedPageSaysWhatToDo) {
    start("0123456789abcdef");
    const std::map<std::string, std::string> browser = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}};
    const HttpReply forbidden = probe_->request("GET", "/", browser);
    EXPECT_EQ(forbidden.status, 403);
    EXPECT_EQ(forbidden.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(forbidden.body.find("?token="), std::string::npos) << forbidden.body;
    EXPECT_EQ(probe_->request("GET", "/").header("content-type"), "text/plain; charset=utf-8") << "not a browser";

    std::vector<std::unique_ptr<HttpProbe>> watchers;
    for (int i = 0; i < 8; i++) {
        watchers.push_back(std::make_unique<HttpProbe>("127.0.0.1", port_, [this] { server_.poll(); }));
        ASSERT_EQ(watchers.back()->startWatching("/stream?token=0123456789abcdef").status, 200);
    }
    const HttpReply full = probe_->request("GET", "/?token=0123456789abcdef", browser);
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(full.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(full.body.find("<meta http-equiv=\"refresh\" content=\"5\">"), std::string::npos) << full.body;
}

// HEAD gets the head of a stream and nothing more, and follows nothing; a
// request whose cookie fills the header room gets an answer.
TEST_F(HttpServer, HeadOfAStreamHasNoBodyAndALongCookieIsAnswered) {
    start();
    broadcast_.nextMessage().assign(100, 'x');
    broadcast_.publish();
    const HttpReply head = probe_->request("HEAD", "/stream");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(broadcast_.followerCount(), 0);
    // Headers up to maxHeaderBytes are served, longer ones get 431, never no
    // answer (a cookie near half libmicrohttpd's room for a request got none).
    const struct {
        std::size_t cookieBytes;
        int status;
    } cookies[] = {{7900, 200}, {8000, 200}, {16100, 200}, {16200, 200}, {16400, 431}, {17000, 431}, {40000, 431}};
    for (const auto& c : cookies) {
        const HttpReply reply = probe_->request("GET", "/x", {{"Cookie", "a=" + std::string(c.cookieBytes, 'c')}});
        EXPECT_EQ(reply.status, c.status) << "a cookie of " << c.cookieBytes << " bytes";
    }
}

TEST(HttpBroadcast, BuffersComeBackWhenNoFollowerSendsThemAny) {
    ofHttpBroadcast broadcast;
    const std::shared_ptr<ofHttpFeed> follower = broadcast.follow();
    std::vector<const char*> buffers;
    for (int i = 0; i < 20; i++) {
        ofHttpBroadcast::Message& message = broadcast.nextMessage();
        message.assign(1000, 'x');
        buffers.push_back(message.data());
        broadcast.publish();
        char sink[4096];
        while (follower->read(sink, sizeof sink) > 0) {
        }
    }
    // Two buffers take turns: the newest, and the one being filled.
    std::sort(buffers.begin(), buffers.end());
    EXPECT_EQ(std::unique(buffers.begin(), buffers.end()) - buffers.begin(), 2);
}

} // namespace
