// ofV4l2Enumerator: finds the V4L2 capture inputs. It describes each node
// from a descriptor the caller opened (so that the node a start takes is
// opened once, and the opens can be waited for outside), builds the device
// list that a start shows, and picks out a camera that was unplugged when
// it returns (by its name and bus position, under any node).
// Layer: video.
//
// A description asks QUERYCAP and ENUMINPUT; lists that a broken driver
// never ends are cut at ofV4l2::listLimit. Failures and cut lists are
// handed back, not logged: the caller logs.
#pragma once

#include <memory>
#include <optional>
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
    // The inputs a listing offers to be tried: those of every capture node,
    // or only of the node `devicePath` names; or, for a camera that returns,
    // its input on the nodes with its card name and (when it had one) its
    // bus position, so that another camera plugged into the same port is
    // not taken for it.
    struct Goal {
        std::string devicePath;
        std::optional<ofV4l2Input> returning;
    };
    // A line of the device list: a capture input of a card, or a node
    // that cannot capture (no input).
    struct DeviceLine {
        std::string card;
        std::optional<std::string> input;
    };
    struct Listing {
        std::vector<std::string> nodes;             // every node seen
        std::vector<ofV4l2Input> inputs;            // the inputs to try, in order
        int devicePathOpenError = 0;                // error code of a failed open of the node asked for
        std::vector<std::string> endlessInputLists; // nodes whose input list was cut
        std::vector<std::string> busyNodes;         // nodes another program holds (open: EBUSY)
        std::vector<DeviceLine> deviceLines;        // the device list, between its rules
    };

    explicit ofV4l2Enumerator(std::shared_ptr<ofV4l2DeviceIo> io);

    // The nodes to list, in order: the device folder's, and `devicePath`
    // (when not empty) even when the folder misses it.
    std::vector<std::string> nodesToList(const std::string& devicePath);
    // What `path` tells through `node`, its open descriptor; `openError`:
    // why it could not be opened (`node` is then -1).
    NodeInfo describe(const std::string& path, int node, int openError);
    // Adds `path`, described by `info`, to `listing`: its lines, and the
    // inputs `goal` offers of it.
    static void add(Listing& listing, const Goal& goal, const std::string& path, const NodeInfo& info);
    // Prints the device list on standard output: rule, one line per input
    // or unavailable node, rule.
    static void print(const Listing& listing);

private:
    std::shared_ptr<ofV4l2DeviceIo> io_;
};
