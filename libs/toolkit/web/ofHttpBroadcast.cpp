// ofHttpBroadcast: the channel shared by the broadcast and its followers, the
// pool of buffers (see ofHttpBroadcast.h). Layer: web.
#include "ofHttpBroadcast.h"

#include <algorithm>
#include <cstring>

// What the broadcast and its followers share; a follower keeps it for as
// long as its connection lasts, which may be longer than the broadcast.
struct ofHttpBroadcastChannel {
    using Message = ofHttpBroadcast::Message;
    std::shared_ptr<const Message> newest;
    // Goes up at each publish, repeat and forget; a follower compares it with its own copy, so the
    // same buffer can count as news again.
    std::uint64_t serial = 0;
    bool closed = false;
    std::vector<std::shared_ptr<Message>> pool;
    std::shared_ptr<Message> filling;
    ofHttpFeedList followers;
};

namespace {
class Follower : public ofHttpFeed {
public:
    // Takes the newest message with its serial, so the first read sends it from offset 0 and does
    // not send it twice.
    explicit Follower(std::shared_ptr<const ofHttpBroadcastChannel> channel)
        : channel_(std::move(channel)), current_(channel_->newest), serial_(channel_->serial) {}

    long read(char* buffer, std::size_t room) override {
        // Checked before the rest, so closing cuts off even a half-sent message.
        if (channel_->closed) return -1;
        if (!current_ || offset_ == current_->size()) {
            // 0 puts the connection to sleep until wakeAll(). A follower that finished serial 5
            // when the channel is at 8 goes straight to 8.
            if (!channel_->newest || channel_->serial == serial_) return 0;
            // Lets go of the old buffer, which nextMessage() can refill once nobody else holds it.
            current_ = channel_->newest;
            serial_ = channel_->serial;
            offset_ = 0;
        }
        const std::size_t count = std::min(room, current_->size() - offset_);
        std::memcpy(buffer, current_->data() + offset_, count);
        offset_ += count;
        return static_cast<long>(count);
    }

private:
    std::shared_ptr<const ofHttpBroadcastChannel> channel_;
    std::shared_ptr<const ofHttpBroadcast::Message> current_;
    std::uint64_t serial_;
    std::size_t offset_ = 0;
};
} // namespace

ofHttpBroadcast::ofHttpBroadcast() : channel_(std::make_shared<ofHttpBroadcastChannel>()) {}

ofHttpBroadcast::~ofHttpBroadcast() {
    // Set before the wake, so that woken followers read -1 and end.
    channel_->closed = true;
    channel_->followers.wakeAll();
}

std::shared_ptr<ofHttpFeed> ofHttpBroadcast::follow() {
    ofHttpBroadcastChannel& channel = *channel_;
    auto follower = std::make_shared<Follower>(channel_);
    channel.followers.add(follower);
    return follower;
}

int ofHttpBroadcast::followerCount() const { return channel_->followers.count(); }

ofHttpBroadcast::Message& ofHttpBroadcast::nextMessage() {
    ofHttpBroadcastChannel& channel = *channel_;
    // Free: held by the pool alone (not the newest, no follower sending it).
    auto free = std::find_if(channel.pool.begin(), channel.pool.end(),
                             [](const auto& buffer) { return buffer.use_count() == 1; });
    if (free == channel.pool.end()) {
        channel.pool.push_back(std::make_shared<Message>());
        free = channel.pool.end() - 1;
    }
    // This second reference keeps the buffer from being taken as free: calling again before
    // publish() hands out another one and abandons this one.
    channel.filling = *free;
    channel.filling->clear();
    return *channel.filling;
}

void ofHttpBroadcast::publish() {
    ofHttpBroadcastChannel& channel = *channel_;
    if (!channel.filling) return;
    // The move empties filling, so a second publish() without nextMessage() does nothing.
    channel.newest = std::move(channel.filling);
    channel.serial++;
    channel.followers.wakeAll();
}

void ofHttpBroadcast::repeat() {
    ofHttpBroadcastChannel& channel = *channel_;
    if (!channel.newest) return;
    // A follower in mid-message finishes it first, then sends it again whole.
    channel.serial++;
    channel.followers.wakeAll();
}

bool ofHttpBroadcast::hasMessage() const { return channel_->newest != nullptr; }

void ofHttpBroadcast::forget() {
    // Followers still sending it keep their own reference and finish.
    channel_->newest.reset();
    channel_->serial++;
}
