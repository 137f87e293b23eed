// ofV4l2Enumerator: node descriptions, the device list and the places of a
// returning camera (see ofV4l2Enumerator.h). Layer: video.
#include "ofV4l2Enumerator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "ofFixedTexts.h"

// Turns camera nodes into a printed device list and a list of inputs to try. The caller opens each
// path from nodesToList and passes the descriptor, or the open's error, to describe; add then
// folds the resulting NodeInfo into a Listing, which print writes out. Only nodesToList and
// describe use the device I/O; add and print work on the Listing alone. The order of the add calls
// fixes the order of the inputs and the numbers printed.
ofV4l2Enumerator::ofV4l2Enumerator(std::shared_ptr<ofV4l2DeviceIo> io) : io_(std::move(io)) {}

std::vector<std::string> ofV4l2Enumerator::nodesToList(const std::string& devicePath) {
    std::vector<std::string> nodes = io_->listNodes();
    if (!devicePath.empty() && std::find(nodes.begin(), nodes.end(), devicePath) == nodes.end())
        nodes.push_back(devicePath);
    return nodes;
}

ofV4l2Enumerator::NodeInfo ofV4l2Enumerator::describe(const std::string& path, int node, int openError) {
    NodeInfo info;
    info.card = path;
    info.openError = openError;
    // A node that did not open keeps its path as card and cannot capture, so add still gives it a
    // line, as unavailable.
    if (node < 0) return info;
    v4l2_capability capability{};
    if (io_->ioctl(node, VIDIOC_QUERYCAP, &capability) == 0) {
        info.card = ofV4l2::fieldText(capability.card);
        info.bus = ofV4l2::fieldText(capability.bus_info);
        // A UVC camera's metadata node shares `capabilities` with the real one;
        // only device_caps tells them apart.
        std::uint32_t caps =
            (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
        info.canCapture = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
    }
    if (info.canCapture) {
        v4l2_input input{};
        // The first index the driver refuses ends the list, so the index then equals the number of
        // inputs; it reaches listLimit only when no call failed.
        for (input.index = 0; input.index < ofV4l2::listLimit && io_->ioctl(node, VIDIOC_ENUMINPUT, &input) == 0;
             ++input.index)
            info.inputNames.push_back(ofV4l2::fieldText(input.name));
        info.inputListEndless = input.index == ofV4l2::listLimit;
        // A driver without input enumeration still has its one input.
        if (info.inputNames.empty()) info.inputNames.push_back("default");
    }
    return info;
}

void ofV4l2Enumerator::add(Listing& listing, const Goal& goal, const std::string& path, const NodeInfo& info) {
    listing.nodes.push_back(path);
    if (path == goal.devicePath) listing.devicePathOpenError = info.openError;
    if (info.openError == -EBUSY) listing.busyNodes.push_back(path);
    // Leaving here also keeps a returning camera from being matched on a node that did not open or
    // cannot stream.
    if (!info.canCapture) {
        listing.deviceLines.push_back(DeviceLine{info.card, std::nullopt});
        return;
    }
    if (info.inputListEndless) listing.endlessInputLists.push_back(path);
    for (std::uint32_t index = 0; index < info.inputNames.size(); ++index) {
        listing.deviceLines.push_back(DeviceLine{info.card, info.inputNames[index]});
        // While a camera is awaited, this adds nothing, whatever devicePath says; only the match
        // below does.
        if (!goal.returning && (goal.devicePath.empty() || path == goal.devicePath))
            listing.inputs.push_back(ofV4l2Input{path, info.card, info.bus, index, info.inputNames[index]});
    }
    const std::optional<ofV4l2Input>& camera = goal.returning;
    if (camera && info.card == camera->card && (camera->bus.empty() || info.bus == camera->bus)) {
        ofV4l2Input returning = *camera;
        // The input's index and name stay those used before; only the path follows the camera to
        // its new node.
        returning.path = path;
        listing.inputs.push_back(returning);
    }
}

void ofV4l2Enumerator::print(const Listing& listing) {
    std::printf("%s\n", ofFixedText::deviceListRule);
    // One count runs over both kinds of line, so a printed number is a position in deviceLines,
    // not in inputs.
    int number = 0;
    for (const DeviceLine& line : listing.deviceLines) {
        if (line.input)
            std::printf(ofFixedText::deviceLine, number++, line.card.c_str(), line.input->c_str());
        else
            std::printf(ofFixedText::unavailableDeviceLine, number++, line.card.c_str());
    }
    std::printf("%s\n", ofFixedText::deviceListRule);
    std::fflush(stdout);
}
