// OscReceiver: see OscReceiver.h.
#include "OscReceiver.h"

#include <cstdint>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "PollBound.h"

#include "FreePort.h"

namespace {
// Swallows liblo's error reports; the constructor learns of a failed start from the null thread
// instead.
void ignoreError(int, const char*, const char*) {}

// liblo's arguments point into the message, 4-byte aligned, while lo_arg
// asks for 8: values are copied out as bytes rather than read through the
// union (a copy from a typed lo_arg pointer is checked for lo_arg's alignment).
template <typename T> T argumentValue(const void* argument) {
    T value;
    std::memcpy(&value, argument, sizeof value);
    return value;
}

// Writes path, type string and then one word per argument, so an int 3 and a float 0.5 sent to /a
// become "/a if 3 0.5".
std::string describe(const char* path, const char* types, lo_arg** argv, int argc) {
    std::string text = std::string(path) + " " + types;
    char number[32];
    for (int i = 0; i < argc; i++) {
        switch (types[i]) {
        case LO_INT32:
            std::snprintf(number, sizeof number, "%d", argumentValue<std::int32_t>(argv[i]));
            text += " " + std::string(number);
            break;
        case LO_FLOAT:
            // Five significant digits hide float noise from text comparisons: 0.123456 becomes
            // "0.12346".
            std::snprintf(number, sizeof number, "%.5g", argumentValue<float>(argv[i]));
            text += " " + std::string(number);
            break;
        case LO_STRING: text += " " + std::string(reinterpret_cast<const char*>(argv[i])); break;
        // An argument of another type still takes a place in the text, so the argument count stays
        // visible.
        default: text += " ?"; break;
        }
    }
    return text;
}
} // namespace

OscReceiver::OscReceiver(int port) {
    // liblo's own choice of a free port is the same few ports in every
    // process, so tests running side by side would share one; the kernel's
    // ephemeral ports are random.
    const std::string service = std::to_string(port == 0 ? freeLoopbackPort(PortKind::udp) : port);
    thread_ = lo_server_thread_new_with_proto(service.c_str(), LO_UDP, ignoreError);
    // A failed start leaves thread_ null and port_ 0; listening() then answers false.
    if (thread_ == nullptr) return;
    port_ = lo_server_thread_get_port(thread_);
    // Handlers are registered before the thread starts, so that no early packet goes past them.
    lo_server_add_bundle_handlers(lo_server_thread_get_server(thread_), onBundleStart, onBundleEnd, this);
    lo_server_thread_add_method(thread_, nullptr, nullptr, onMessage, this);
    lo_server_thread_start(thread_);
}

OscReceiver::~OscReceiver() {
    // Freeing the server thread also stops it, and this runs before the members are destroyed, so
    // no handler uses a dead mutex_ or bundles_.
    if (thread_ != nullptr) lo_server_thread_free(thread_);
}

std::vector<OscBundle> OscReceiver::waitForBundles(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The open bundle is already counted in bundles_, so the size alone is not enough: the wait
    // also needs inBundle_ to be false.
    arrived_.wait_for(lock, scaledBound(timeout), [&] { return bundles_.size() >= count && !inBundle_; });
    std::vector<OscBundle> complete = bundles_;
    // After a timeout in mid-bundle the last entry is still being filled; it is dropped, and the
    // result may hold fewer than count.
    if (inBundle_) complete.pop_back();
    return complete;
}

std::string OscReceiver::whyNotEnded(const std::vector<OscBundle>& bundles) {
    if (bundles.size() < 2) return std::to_string(bundles.size()) + " bundles, not the end's two";
    const OscBundle& lastTuio = bundles[bundles.size() - 2];
    // The match is exact because a live cursor changes the text: with cursor 4 the line reads
    // "/tuio/2Dcur si alive 4".
    if (lastTuio.size() != 3 || lastTuio[1] != "/tuio/2Dcur s alive")
        return "the last TUIO bundle keeps a cursor alive: " + (lastTuio.size() > 1 ? lastTuio[1] : "");
    // rfind from position 0 tests for a prefix, so the lost message may carry any integer.
    if (bundles.back().size() != 1 || bundles.back()[0].rfind("/colortracker/lost i ", 0) != 0)
        return "the last bundle is not /colortracker/lost: " + (bundles.back().empty() ? "" : bundles.back()[0]);
    return "";
}

std::vector<double> OscReceiver::numbersOf(const std::string& message) {
    std::istringstream in(message);
    std::string path, types;
    in >> path >> types;
    std::vector<double> numbers;
    // Extraction stops at the first word that is no number: "/a if 3 0.5" gives 3 and 0.5, "/a s
    // x" gives nothing.
    for (double number; in >> number;) numbers.push_back(number);
    return numbers;
}

int OscReceiver::onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
    auto* receiver = static_cast<OscReceiver*>(self);
    std::lock_guard<std::mutex> lock(receiver->mutex_);
    // Outside a bundle the message opens an entry of its own and wakes the waiter at once; inside
    // one, onBundleEnd does the waking.
    if (!receiver->inBundle_) receiver->bundles_.emplace_back();
    receiver->bundles_.back().push_back(describe(path, types, argv, argc));
    if (!receiver->inBundle_) receiver->arrived_.notify_all();
    return 0;
}

int OscReceiver::onBundleStart(lo_timetag, void* self) {
    auto* receiver = static_cast<OscReceiver*>(self);
    std::lock_guard<std::mutex> lock(receiver->mutex_);
    // The entry is made here rather than at the first message, so an empty bundle counts too.
    receiver->bundles_.emplace_back();
    receiver->inBundle_ = true;
    return 0;
}

int OscReceiver::onBundleEnd(void* self) {
    auto* receiver = static_cast<OscReceiver*>(self);
    std::lock_guard<std::mutex> lock(receiver->mutex_);
    receiver->inBundle_ = false;
    receiver->arrived_.notify_all();
    return 0;
}
