// ofV4l2Enumerator: finds the V4L2 capture inputs. It probes every node,
// prints the device list that a start shows, and finds a camera that was
// unplugged when it returns (by its name and bus position, under any node).
// Layer: video.
//
// Each probe opens the node, asks QUERYCAP and ENUMINPUT and closes it again;
// lists that a broken driver never ends are cut at ofV4l2::listLimit. Failures
// and cut lists are handed back, not logged: the caller logs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ofV4l2DeviceIo.h"
#include "ofV4l2Types.h"

class ofV4l2Enumerator {
public:
    // What QUERYCAP and ENUMINPUT tell about one node.
    struct NodeInfo {
        bool canCapture = false;
        std::string card; // the path until the camera names itself
        std::string bus;
        std::vector<std::string> inputNames;
        bool inputListEndless = false; // cut at the limit
        int openError = 0;             // a failed open's error code (negative errno)
    };
    struct Listing {
        std::vector<std::string> nodes;             // every node seen
        std::vector<ofV4l2Input> inputs;            // the capture inputs to try, in order
        int devicePathOpenError = 0;                // error code of a failed open of the node asked for
        std::vector<std::string> endlessInputLists; // nodes whose input list was cut
        std::vector<std::string> busyNodes;         // nodes another program holds (open: EBUSY)
    };

    explicit ofV4l2Enumerator(std::shared_ptr<ofV4l2DeviceIo> io);

    NodeInfo probe(const std::string& path);
    // Prints the device list on standard output (rule, one line per input or
    // unavailable node, rule) and returns the inputs to try: all of them, or
    // only those of `devicePath` when it is not empty (it is probed even when
    // the node listing misses it). `print` false: only returns them. Probing
    // ends early when a probe is cancelled (the program is stopping).
    Listing listDevices(const std::string& devicePath, bool print = true);
    // Offers `open` the places where `camera` can be now, node by node, until
    // it takes one: the camera's input on a capture node with its card name
    // and (when it had one) its bus position, so that another camera plugged
    // into the same port is not taken for it. True once `open` took one.
    bool findReturning(const ofV4l2Input& camera, const std::function<bool(const ofV4l2Input&)>& open);

private:
    std::shared_ptr<ofV4l2DeviceIo> io_;
};
