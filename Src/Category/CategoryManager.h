#pragma once
// Lens activation categories: a host offers candidate categories and an
// activation point, and the manager picks, from the live tracking data, the
// first (in priority order) whose activator becomes Active, and calls the host
// back with it. While a detection is open the candidates' tracking needs join
// the engine's.

#include "Src/Category/Activators.h"
#include "Src/Common/Any.h"
#include "Src/Common/Base/Callable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BV {

class AnalyticsManager;

namespace ActivatorParameter {
const std::string& TargetPathsKey();
const std::string& NaturalFeatureTimeoutKey();
const std::string& VisualContextModelKey();
const std::string& VisualContextTimeoutKey();
const std::string& RequiresTrackedFaceToActivateSelfieKey();
}  // namespace ActivatorParameter

class Category {
public:
    // Also the priority order of categories, lowest first.
    enum class ActivatorType : std::int32_t {
        Quorcode = 0,
        Selfie = 1,
        NaturalFeature = 2,
        VisualContext = 3,
        RayAngle = 4,
        DeviceAngle = 5
    };
    using Parameters = std::map<std::string, Any>;

    // A timeout or flag text that is not a number throws the standard conversion error.
    Category(std::string name, ActivatorType type, Parameters parameters, std::uint32_t trackingRequirements,
             std::string userData);
    // None for a type outside the table: such a category never activates.
    static std::unique_ptr<Activator> createActivator(ActivatorType type, const Parameters& parameters);
    void updateTrackingParameters(TrackingParameters& parameters) const;

    std::string name;
    ActivatorType activatorType;
    Parameters activatorParameters;
    std::unique_ptr<Activator> activator;
    std::uint32_t trackingRequirements;
    std::string userData;
};

class CategoryManager {
public:
    using Callback = Common::Callable<void(std::shared_ptr<Category>)>;

    void detectActiveCategory(const std::vector<std::shared_ptr<Category>>& categories, const ActivationInfo& info,
                              Callback&& onActivated);
    // One frame of a detection; nothing while none is open.
    void analyzeTrackingData(const TrackingData* data);
    void activateCategory(std::shared_ptr<Category> category);
    void clearActiveCategory() { active_.reset(); }
    std::uint32_t getTrackingRequirements() const;
    void updateTrackingParemeters(TrackingParameters& parameters) const;
    void setAnalyticsManager(AnalyticsManager* manager) { analyticsManager_ = manager; }

    const std::shared_ptr<Category>& getActiveCategory() const { return active_; }
    bool isDetecting() const { return static_cast<bool>(pending_); }

private:
    std::vector<std::shared_ptr<Category>> candidates_;
    std::shared_ptr<Category> active_;
    std::shared_ptr<Category> fallback_;
    Callback pending_;
    std::uint64_t detections_ = 0;  // detections opened so far
    AnalyticsManager* analyticsManager_ = nullptr;
};

}  // namespace BV
