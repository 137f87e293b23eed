// OscReceiver: a real OSC receiver for tests, a liblo server thread on a UDP
// port of this machine that keeps every bundle it receives, in order.
//
// Each message is kept as text, "PATH TYPES ARG ARG ...", with floats printed
// to five significant digits and strings as they are, so that a test compares
// whole bundles with a table of expected lines. A message that arrives outside
// a bundle is kept as a bundle of its own. Waiting is a bounded poll.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <lo/lo.h>

using OscBundle = std::vector<std::string>;

class OscReceiver {
public:
    // Listens on `port`; 0 takes a free one.
    explicit OscReceiver(int port = 0);
    ~OscReceiver();
    OscReceiver(const OscReceiver&) = delete;
    OscReceiver& operator=(const OscReceiver&) = delete;

    bool listening() const { return thread_ != nullptr; }
    int port() const { return port_; }

    // The bundles received so far once there are at least `count`, or all
    // there are when `timeout` (scaled, see PollBound.h) has passed.
    std::vector<OscBundle> waitForBundles(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // What is wrong with `bundles` as all a program sent before it ended,
    // empty when nothing is: the last two are the end (no cursor alive, then
    // /colortracker/lost), so that no client keeps a cursor of a program
    // that has gone.
    static std::string whyNotEnded(const std::vector<OscBundle>& bundles);

    // The numbers of a message kept as "PATH TYPES ARG ...", up to its first
    // argument that is not one.
    static std::vector<double> numbersOf(const std::string& message);

private:
    static int onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self);
    static int onBundleStart(lo_timetag, void* self);
    static int onBundleEnd(void* self);

    lo_server_thread thread_ = nullptr;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<OscBundle> bundles_;
    bool inBundle_ = false;
};
