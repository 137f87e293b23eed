// TuioClientModel: the rules by which the reference TUIO 1.1 client takes
// 2Dcur bundles, applied to bundles as OscReceiver keeps them, to show what a
// client of that kind would display.
//  - Sources are told apart by the part of the "source" string before '@';
//    a bundle without "source" belongs to the unnamed source.
//  - One frame counter for all sources: a bundle whose fseq is below the
//    last one taken and within 100 of it is dropped as late; fseq -1 is
//    taken without touching the counter.
//  - A taken bundle's "alive" list is the source's whole set of cursors:
//    a cursor not in it is removed; "set" places a cursor that is alive.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "OscReceiver.h"

class TuioClientModel {
public:
    struct Cursor {
        float x = 0, y = 0;
    };
    // Cursors of one source by session id.
    using Cursors = std::map<int, Cursor>;

    // Takes one bundle; bundles that are not /tuio/2Dcur are ignored.
    void receive(const OscBundle& bundle);

    // Every source seen, by name, with its cursors.
    const std::map<std::string, Cursors>& sources() const { return sources_; }
    int framesDropped() const { return dropped_; }

private:
    std::map<std::string, Cursors> sources_;
    int currentFrame_ = 0;
    int dropped_ = 0;
};
