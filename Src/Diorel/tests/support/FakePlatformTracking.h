/*
 * Stands in for the host's tracking: session, anchor and frame calls do nothing and report failure
 * or zero, while support, capabilities and ray cast results come from public fields. Ray casts and
 * tracked points leave a record that the test reads back.
 */
#pragma once
// A platform tracking delegate for scene tests: world tracking support and
// capabilities as the test sets them, recorded scene ray casts and tracked points (whose
// removal can be made to fail).

#include "Src/Tracking/HostDelegates.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace BV::Diorel::Testing {

class FakePlatformTracking final : public BV::PlatformTrackingDelegate {
public:
    bool startSession(void*, void*, void*, std::uint8_t, std::uint32_t) override { return false; }
    bool updateSession(std::uint32_t, void*) override { return false; }
    bool pauseSession() override { return false; }
    bool isTrackingSupported(std::uint32_t) override { return false; }
    bool fillTrackingData(void*) override { return false; }
    bool fillCameraData(void*) override { return false; }
    void frameTracked() override {}
    bool isWorldTrackingSupported() override { return supported; }
    bool resetSession(std::uint32_t) override { return false; }
    std::uint32_t addAnchor(void*, std::uint32_t) override { return 0; }
    void removeAnchor(std::uint32_t) override {}
    WorldTrackingCapabilities getWorldTrackingCapabilities() override { return capabilities; }
    RaycastResult raycast(const RaycastParams& params) override {
        // Keeps only the latest position; the answer is the preset hit wherever the ray was cast.
        raycastAt = {params.x, params.y};
        return raycastHit;
    }
    std::uint32_t addTrackedPoint(const glm::mat4& transform, std::int32_t planeId) override {
        // Recorded before the refusal is decided, so refused attempts are listed too. Accepted
        // points are numbered 41, 42 and so on; a refusal returns 0 and uses up no number.
        addedOn.push_back(planeId);
        addedAt.push_back(transform);
        return refusePoints ? 0 : nextPoint++;
    }
    void removeTrackedPoint(std::uint32_t point) override {
        // Noted before the throw, so a failed removal still shows that it was attempted.
        removed.push_back(point);
        if (failRemovals)
            throw std::runtime_error("the session is gone");
    }

    bool supported = false;
    WorldTrackingCapabilities capabilities;
    RaycastResult raycastHit;
    glm::vec2 raycastAt{0.0f};
    std::uint32_t nextPoint = 41;
    bool refusePoints = false;
    bool failRemovals = false;
    std::vector<int32_t> addedOn;
    std::vector<glm::mat4> addedAt;
    std::vector<std::uint32_t> removed;
};

}  // namespace BV::Diorel::Testing
