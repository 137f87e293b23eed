// BrowserSession: see BrowserSession.h.
#include "BrowserSession.h"

#include <fstream>
#include <thread>

#include "FreePort.h"
#include "HttpProbe.h"
#include "PollBound.h"

namespace {
using nlohmann::json;
using Clock = std::chrono::steady_clock;
// WebDriver wraps an element reference in an object under this fixed property name: element()
// reads the id out with it, and clickAt() wraps the id again to name the pointer's origin.
const char* const elementKey = "element-6066-11e4-a52e-4f735466cecf";

// Base64 to bytes, for the screenshot.
std::string decodeBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // `value` gathers the bits, `bits` counts those not yet given out. For "TWFu": T is 19 and W
    // is 22, so value is 19 * 64 + 22 = 1238 with 12 bits; shifting out the lower 4 gives 77, "M",
    // and these 4 wait for F.
    int bits = 0, value = 0;
    for (char c : text) {
        const std::size_t at = alphabet.find(c);
        // Padding and line breaks are skipped; fewer than 8 bits left over at the end are dropped.
        if (at == std::string::npos) continue;
        value = (value << 6) | static_cast<int>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return bytes;
}
} // namespace

// The session is deleted first, while chromedriver still answers; session_ is empty when start()
// got no session, and then nothing is deleted. A failed delete is ignored, since the driver is
// stopped anyway.
BrowserSession::~BrowserSession() {
    if (!session_.empty()) command("DELETE", "/session/" + session_, nullptr);
    if (driver_.running()) driver_.stop();
}

::testing::AssertionResult BrowserSession::start() {
    // The folder comes first, since the driver's logs and the browser's profile go into it.
    std::string error;
    if (!files_.create(error)) return ::testing::AssertionFailure() << error;
    port_ = freeLoopbackPort(PortKind::tcp);
    ChildProcess::Launch launch;
    launch.argv = {"/usr/bin/chromedriver", "--port=" + std::to_string(port_)};
    launch.stdoutPath = files_.file("chromedriver.out");
    launch.stderrPath = files_.file("chromedriver.err");
    if (!driver_.start(launch, error)) return ::testing::AssertionFailure() << "chromedriver: " << error;
    json status;
    // Until the driver listens, command() fails, and a failure counts as not ready yet, as does a
    // reply without `ready`.
    if (!eventually([&] { return command("GET", "/status", nullptr, &status) && status.value("ready", false); },
                    std::chrono::seconds(10), std::chrono::milliseconds(50)))
        return ::testing::AssertionFailure() << "chromedriver did not become ready";
    // Opening a page returns once its document is read (eager): a picture
    // that has no frame yet would hold the load event back.
    const json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"browserName", "chrome"},
            {"pageLoadStrategy", "eager"},
            {"goog:chromeOptions",
             {{"binary", "/usr/bin/chromium"},
              {"args",
               {"--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1300,900",
                "--user-data-dir=" + files_.file("profile")}}}}}}}}};
    json created;
    if (auto made = command("POST", "/session", capabilities, &created); !made) return made;
    session_ = created.value("sessionId", "");
    if (session_.empty()) return ::testing::AssertionFailure() << "no session: " << created.dump();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult BrowserSession::command(const std::string& method, const std::string& path,
                                                   const json& body, json* value) {
    HttpProbe probe("127.0.0.1", port_, pump_);
    // WebDriver wants a JSON object as the body of a POST, so a null body goes out as {}; with GET
    // and DELETE it goes out empty.
    const HttpReply reply = probe.request(method, path, {{"Content-Type", "application/json"}},
                                          body.is_null() ? (method == "POST" ? "{}" : "") : body.dump(),
                                          std::chrono::seconds(60));
    if (reply.status == 0) return ::testing::AssertionFailure() << method << " " << path << ": no answer";
    // Parsing without exceptions: a body that is no JSON gives a discarded value, which is no
    // object, so the caller's `value` becomes null below. On a failure it keeps what it held.
    const json answer = json::parse(reply.body, nullptr, false);
    if (reply.status != 200)
        return ::testing::AssertionFailure() << method << " " << path << ": " << reply.status << " " << reply.body;
    if (value != nullptr) *value = answer.is_object() && answer.contains("value") ? answer["value"] : json();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult BrowserSession::open(const std::string& url) {
    return command("POST", "/session/" + session_ + "/url", {{"url", url}});
}

::testing::AssertionResult BrowserSession::resize(int width, int height) {
    // The window's outer size is what WebDriver sets: grown by the frame's
    // difference until the page has the size asked for.
    json inner;
    // Asked for 1000x700 and reading 984x613, the second attempt sets 1016x787, as 16 and 87 were
    // lacking; a page too large gives negative differences. A size still off in the third attempt
    // fails the call.
    int outerWidth = width, outerHeight = height;
    for (int attempt = 0; attempt < 3; attempt++) {
        if (auto set = command("POST", "/session/" + session_ + "/window/rect",
                               {{"width", outerWidth}, {"height", outerHeight}});
            !set)
            return set;
        if (auto read = run("return [window.innerWidth, window.innerHeight]", &inner); !read) return read;
        if (inner[0] == width && inner[1] == height) return ::testing::AssertionSuccess();
        outerWidth += width - inner[0].get<int>();
        outerHeight += height - inner[1].get<int>();
    }
    return ::testing::AssertionFailure() << "the page is " << inner.dump() << ", not " << width << "x" << height;
}

::testing::AssertionResult BrowserSession::run(const std::string& script, json* result) {
    return command("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", json::array()}},
                   result);
}

::testing::AssertionResult BrowserSession::waitFor(const std::string& script, const std::string& explain,
                                                   std::chrono::milliseconds timeout) {
    // The deadline is looked at after a run of the script, so the script runs at least once.
    const auto deadline = Clock::now() + scaledBound(timeout);
    for (;;) {
        json result;
        // A script that throws gives an error reply and ends the wait here: to be polled again it
        // must return something other than true, not throw.
        if (auto ran = run(script, &result); !ran) return ran;
        // The JSON value true is needed; a truthy 1 or text does not count.
        if (result == true) return ::testing::AssertionSuccess();
        if (Clock::now() > deadline) {
            json why;
            run(explain, &why);
            return ::testing::AssertionFailure() << "never true: " << script << "; then: " << why.dump();
        }
        // A page served from this process is answered between the polls too.
        for (const auto until = Clock::now() + std::chrono::milliseconds(50); Clock::now() < until;) {
            // With a pump the 50 ms are cut into steps of 1 ms, so a request from the page waits
            // little; without one it is a single sleep.
            if (pump_) pump_();
            std::this_thread::sleep_for(std::chrono::milliseconds(pump_ ? 1 : 50));
        }
    }
}

::testing::AssertionResult BrowserSession::element(const std::string& selector, std::string& id) {
    json found;
    // When nothing matches, WebDriver answers with an error status, so the call returns from here;
    // of several matches the first is taken.
    if (auto done = command("POST", "/session/" + session_ + "/element", {{"using", "css selector"}, {"value", selector}},
                            &found);
        !done)
        return done;
    id = found.value(elementKey, "");
    if (id.empty()) return ::testing::AssertionFailure() << "no element " << selector;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult BrowserSession::clickAt(const std::string& selector, int x, int y) {
    std::string id;
    if (auto found = element(selector, id); !found) return found;
    json rect;
    if (auto read = command("GET", "/session/" + session_ + "/element/" + id + "/rect", nullptr, &rect); !read)
        return read;
    // Pointer offsets count from the element's centre.
    const int fromCentreX = x - static_cast<int>(rect["width"].get<double>() / 2);
    // For an element 200x100, the point (10, 20) becomes (-90, -30). Half of an odd size is cut to
    // a whole pixel: 101 wide gives 50.
    const int fromCentreY = y - static_cast<int>(rect["height"].get<double>() / 2);
    // The three actions run in order on one mouse pointer, so the press lands where the move
    // ended; button 0 is the left one. Pointer actions do not scroll, unlike the element click in
    // click(), so the point must already be in view.
    const json actions = {
        {"actions",
         {{{"type", "pointer"},
           {"id", "mouse"},
           {"parameters", {{"pointerType", "mouse"}}},
           {"actions",
            {{{"type", "pointerMove"}, {"duration", 0}, {"origin", {{elementKey, id}}}, {"x", fromCentreX}, {"y", fromCentreY}},
             {{"type", "pointerDown"}, {"button", 0}},
             {{"type", "pointerUp"}, {"button", 0}}}}}}}};
    return command("POST", "/session/" + session_ + "/actions", actions);
}

::testing::AssertionResult BrowserSession::click(const std::string& selector) {
    std::string id;
    if (auto found = element(selector, id); !found) return found;
    return command("POST", "/session/" + session_ + "/element/" + id + "/click", nullptr);
}

::testing::AssertionResult BrowserSession::screenshot(const std::string& pngPath) {
    json data;
    if (auto taken = command("GET", "/session/" + session_ + "/screenshot", nullptr, &data); !taken) return taken;
    // The stream is a temporary, closed at the end of this statement, so the file is written out
    // before the return.
    std::ofstream(pngPath, std::ios::binary) << decodeBase64(data.get<std::string>());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult BrowserSession::fitsWithTouchTargets(int touchPixels) {
    // The number completes the declaration that the raw string goes on with. Controls of size 0x0
    // are not displayed and are skipped; either side under the bound is a fault, so 120x39 fails
    // for 40.
    const std::string script = "const touch = " + std::to_string(touchPixels) + R"(, faults = [];
      const page = document.documentElement.scrollWidth;
      if (page > window.innerWidth) faults.push(`the page is ${page} px wide`);
      for (const e of document.querySelectorAll('button, a, input, select')) {
        const r = e.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        if (r.width < touch || r.height < touch)
          faults.push(`${e.id || e.getAttribute('aria-label') || e.textContent}: ${r.width}x${r.height}`);
      }
      return faults;)";
    json faults;
    if (auto ran = run(script, &faults); !ran) return ran;
    if (!faults.empty()) return ::testing::AssertionFailure() << faults.dump();
    return ::testing::AssertionSuccess();
}
