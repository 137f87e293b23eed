// ofHttpBroadcast: the newest of a series of messages (the pictures of a
// stream, state events) sent to every client that follows it. A message is
// made once, whatever the number of followers; a follower that is done with
// the message it was sending goes on with the newest one, never with a
// queue, so a slow client skips messages and a fast one gets each. Nothing
// here waits for a client.
// Layer: web.
//
// Messages are byte buffers kept in a small pool: a buffer no follower is
// sending any more is filled again, so a steady stream allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ofHttpServer.h"

struct ofHttpBroadcastChannel;

class ofHttpBroadcast {
public:
    using Message = std::vector<char>;

    ofHttpBroadcast();
    // Followers' responses end.
    ~ofHttpBroadcast();
    ofHttpBroadcast(const ofHttpBroadcast&) = delete;
    ofHttpBroadcast& operator=(const ofHttpBroadcast&) = delete;

    // A new follower's response body; it starts with the newest message, if any.
    std::shared_ptr<ofHttpFeed> follow();
    // The followers whose connections are open.
    int followerCount() const;

    // A buffer to fill with the next message (cleared; its capacity kept).
    Message& nextMessage();
    // Makes the buffer of the last nextMessage() the newest message and lets
    // the followers that wait for one go on.
    void publish();
    // Sends the newest message again to every follower: a client that went
    // away while nothing new came is noticed (a sleeping connection is not).
    void repeat();
    // Whether a message was published since the last forget().
    bool hasMessage() const;
    // Drops the newest message: a follower that comes next waits for the next one.
    void forget();

private:
    std::shared_ptr<ofHttpBroadcastChannel> channel_;
};
