// ofV4l2Enumerator: node probes, the device list and the search for a
// returning camera (see ofV4l2Enumerator.h). Layer: video.
#include "ofV4l2Enumerator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "ofFixedTexts.h"

ofV4l2Enumerator::ofV4l2Enumerator(std::shared_ptr<ofV4l2DeviceIo> io) : io_(std::move(io)) {}

ofV4l2Enumerator::NodeInfo ofV4l2Enumerator::probe(const std::string& path) {
    NodeInfo info;
    info.card = path;
    const ofUniqueFd owned = ofV4l2OpenOwned(io_, path, ofV4l2::openFlags, info.openError);
    if (!owned.isValid()) return info;
    const int node = owned.get();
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
        for (input.index = 0; input.index < ofV4l2::listLimit && io_->ioctl(node, VIDIOC_ENUMINPUT, &input) == 0;
             ++input.index)
            info.inputNames.push_back(ofV4l2::fieldText(input.name));
        info.inputListEndless = input.index == ofV4l2::listLimit;
        // A driver without input enumeration still has its one input.
        if (info.inputNames.empty()) info.inputNames.push_back("default");
    }
    return info;
}

ofV4l2Enumerator::Listing ofV4l2Enumerator::listDevices(const std::string& devicePath, bool print) {
    Listing listing;
    listing.nodes = io_->listNodes();
    if (!devicePath.empty() && std::find(listing.nodes.begin(), listing.nodes.end(), devicePath) == listing.nodes.end())
        listing.nodes.push_back(devicePath);

    if (print) std::printf("%s\n", ofFixedText::deviceListRule);
    int number = 0;
    for (const std::string& path : listing.nodes) {
        NodeInfo info = probe(path);
        if (info.openError == -ECANCELED) break;
        if (path == devicePath) listing.devicePathOpenError = info.openError;
        if (info.openError == -EBUSY) listing.busyNodes.push_back(path);
        if (!info.canCapture) {
            if (print) std::printf(ofFixedText::unavailableDeviceLine, number++, info.card.c_str());
            continue;
        }
        if (info.inputListEndless) listing.endlessInputLists.push_back(path);
        for (std::uint32_t index = 0; index < info.inputNames.size(); ++index) {
            if (print)
                std::printf(ofFixedText::deviceLine, number++, info.card.c_str(), info.inputNames[index].c_str());
            if (devicePath.empty() || path == devicePath)
                listing.inputs.push_back(ofV4l2Input{path, info.card, info.bus, index, info.inputNames[index]});
        }
    }
    if (print) {
        std::printf("%s\n", ofFixedText::deviceListRule);
        std::fflush(stdout);
    }
    return listing;
}

bool ofV4l2Enumerator::findReturning(const ofV4l2Input& camera, const std::function<bool(const ofV4l2Input&)>& open) {
    for (const std::string& path : io_->listNodes()) {
        NodeInfo info = probe(path);
        bool same = info.card == camera.card && (camera.bus.empty() || info.bus == camera.bus);
        if (!info.canCapture || !same) continue;
        ofV4l2Input returning = camera;
        returning.path = path;
        if (open(returning)) return true;
    }
    return false;
}
