#pragma once
// A platform tracking delegate for tracker tests: it supports the requirements
// it is told to, counts the starts, frames and ends of the platform path per
// requirement, and fills a frame's data with whatever the test scripts.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "Src/Tracking/HostDelegates.h"

namespace BV::Tracking::Testing {

class FakePlatformDelegate final : public PlatformTrackingDelegate {
public:
    bool startSession(void*, void*, void*, std::uint8_t, std::uint32_t) override { return false; }
    bool updateSession(std::uint32_t, void*) override { return false; }
    bool pauseSession() override { return false; }
    bool isTrackingSupported(std::uint32_t requirement) override { return supported.contains(requirement); }
    bool fillTrackingData(void*) override { return false; }
    bool fillCameraData(void*) override { return false; }
    void frameTracked() override {}
    bool isWorldTrackingSupported() override { return false; }
    bool resetSession(std::uint32_t) override { return false; }
    std::uint32_t addAnchor(void*, std::uint32_t) override { return 0; }
    void removeAnchor(std::uint32_t) override {}
    WorldTrackingCapabilities getWorldTrackingCapabilities() override { return {}; }
    RaycastResult raycast(const RaycastParams&) override { return std::nullopt; }
    void startTracking(std::uint32_t requirement, const TrackingParameters&) override { ++starts[requirement]; }
    void track(TrackingData* data, const ImageObjC*, const TrackingParameters&, bool,
               std::uint32_t requirement) override {
        ++frames[requirement];
        if (fill)
            fill(*data);
    }
    void endTracking(std::uint32_t requirement) override { ++ends[requirement]; }

    std::set<std::uint32_t> supported;
    std::function<void(TrackingData&)> fill;
    std::map<std::uint32_t, int> starts;
    std::map<std::uint32_t, int> frames;
    std::map<std::uint32_t, int> ends;
};

}  // namespace BV::Tracking::Testing
