/*
 * Runs detections: detectActiveCategory sorts a host's list by activator type and stores the
 * callback, then analyzeTrackingData, called once per frame, asks the activators for their status
 * until the outcome is settled. activateCategory hands that outcome, a category or null, to the
 * callback and closes the detection. Candidates, callback and active category belong to the
 * current detection, while the fallback outlives it. The callback may re-enter the manager, so the
 * order of steps in activateCategory matters.
 */
#include "Src/Category/CategoryManager.h"

#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"

#include <algorithm>

namespace BV {

namespace ActivatorParameter {
const std::string& TargetPathsKey() {
    static const std::string KEY = "TargetPathsKey";
    return KEY;
}
// The text lacks the Key ending that the four other keys have, so a parameter map has to spell it
// exactly so to be found.
const std::string& NaturalFeatureTimeoutKey() {
    static const std::string KEY = "NaturalFeatureTimeout";
    return KEY;
}
const std::string& VisualContextModelKey() {
    static const std::string KEY = "VisualContextModelKey";
    return KEY;
}
const std::string& VisualContextTimeoutKey() {
    static const std::string KEY = "VisualContextTimeoutKey";
    return KEY;
}
const std::string& RequiresTrackedFaceToActivateSelfieKey() {
    static const std::string KEY = "RequiresTrackedFaceToActivateSelfieKey";
    return KEY;
}
}  // namespace ActivatorParameter

namespace {
// Treats a missing key and an invalid value alike, as null. The pointer leads into the caller's
// map and lasts only as long as that entry.
const Any* present(const Category::Parameters& parameters, const std::string& key) {
    auto found = parameters.find(key);
    return (found == parameters.end() || !found->second.isValid()) ? nullptr : &found->second;
}
}  // namespace

// The activator is built from the activatorParameters member, since the argument has been moved
// from by then; this relies on that member being declared before activator.
Category::Category(std::string name, ActivatorType type, Parameters parameters, std::uint32_t trackingRequirements,
                   std::string userData)
    : name(std::move(name)),
      activatorType(type),
      activatorParameters(std::move(parameters)),
      activator(createActivator(type, activatorParameters)),
      trackingRequirements(trackingRequirements),
      userData(std::move(userData)) {}

std::unique_ptr<Activator> Category::createActivator(ActivatorType type, const Parameters& parameters) {
    using namespace ActivatorParameter;
    switch (type) {
        case ActivatorType::Quorcode: return std::make_unique<QuorcodeActivator>();
        case ActivatorType::Selfie: {
            const Any* flag = present(parameters, RequiresTrackedFaceToActivateSelfieKey());
            return std::make_unique<SelfieActivator>(flag && flag->toBool());
        }
        case ActivatorType::NaturalFeature: {
            std::string target;
            if (const Any* paths = present(parameters, TargetPathsKey()); paths && !paths->toStringList().empty())
                target = paths->toStringList().front();
            const Any* timeout = present(parameters, NaturalFeatureTimeoutKey());
            return std::make_unique<NaturalFeatureActivator>(
                target, timeout ? NumberText::parseDouble(timeout->toString()) : -1.0);
        }
        case ActivatorType::VisualContext: {
            const Any* model = present(parameters, VisualContextModelKey());
            const Any* timeout = present(parameters, VisualContextTimeoutKey());
            return std::make_unique<VisualContextActivator>(
                model ? model->toString() : std::string(),
                timeout ? NumberText::parseDouble(timeout->toString()) : -1.0);
        }
        case ActivatorType::RayAngle: return std::make_unique<RayAngleActivator>();
        case ActivatorType::DeviceAngle: return std::make_unique<DeviceAngleActivator>();
    }
    return nullptr;
}

void Category::updateTrackingParameters(TrackingParameters& parameters) const {
    if (activator)
        activator->updateTrackingParameters(parameters);
}

// Opening a detection replaces one that is still open, whose callback is then dropped uncalled.
void CategoryManager::detectActiveCategory(const std::vector<std::shared_ptr<Category>>& categories,
                                           const ActivationInfo& info, Callback&& onActivated) {
    active_.reset();
    candidates_.clear();
    for (const auto& category : categories) {
        if (!category)
            continue;
        if (category->activator)
            category->activator->setActivationInfo(info);
        // Stays set when a later list has no DeviceAngle category; within one list the last one
        // wins.
        if (category->activatorType == Category::ActivatorType::DeviceAngle)
            fallback_ = category;
        candidates_.push_back(category);
    }
    // Stable, so that categories of one type keep the host's order: floor (5), selfie A (1),
    // selfie B (1) becomes A, B, floor.
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [](const auto& a, const auto& b) { return a->activatorType < b->activatorType; });
    pending_ = std::move(onActivated);
    ++detections_;
}

void CategoryManager::analyzeTrackingData(const TrackingData* data) {
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), "CategoryManager::analyzeTrackingData");
    scope.begin();
    // Built before the early return, so frames without an open detection are timed under event 0
    // too.
    AnalyticsEvent event(analyticsManager_, 0);
    if (!pending_)
        return;
    std::size_t pending = 0;
    std::size_t failed = 0;
    // Activating ends the walk at once: the list it empties is not read again.
    for (const auto& category : candidates_) {
        if (!category->activator) {
            ++failed;
            continue;
        }
        category->activator->analyzeTrackingData(data);
        switch (category->activator->getStatus()) {
            case ActivationStatus::Pending: ++pending; break;
            case ActivationStatus::NotActive: ++failed; break;
            case ActivationStatus::Active:
                // An Active category behind a Pending one counts as neither, so the frame ends
                // undecided: Pending then Active gives pending 1 and failed 0 of 2.
                if (pending == 0) {
                    activateCategory(category);
                    return;
                }
                break;
        }
    }
    // An empty list gets here on its first frame, as 0 equals 0.
    if (failed == candidates_.size()) {
        // Camera type 1 is the back camera. The fallback is used when there is no data, or no
        // device motion on that camera; otherwise the host is told null.
        bool noMotion = !data || (static_cast<std::int32_t>(data->cameraInfo.type()) == 1 &&
                                  !data->deviceMotionTrackingData.isDataAvailable);
        activateCategory(noMotion ? fallback_ : nullptr);
    }
}

// Taken by value, because the argument can be an element of candidates_, which a callback that
// opens a detection clears.
void CategoryManager::activateCategory(std::shared_ptr<Category> category) {
    active_ = category;
    // The callback runs out of its slot: it may open the next detection, which takes the
    // slot and the candidates, and is then left as it opened.
    const std::uint64_t detection = detections_;
    Callback callback = std::move(pending_);
    pending_ = nullptr;
    try {
        if (callback)
            callback(std::move(category));
    } catch (...) {
        // The detection stays open with its candidates.
        if (detection == detections_)
            pending_ = std::move(callback);
        throw;
    }
    // A changed counter means the callback opened a new detection, whose candidates have to stay.
    if (detection == detections_)
        candidates_.clear();
}

// Candidates count with their activators' needs, the chosen category with its own mask, which
// plays no part until then.
std::uint32_t CategoryManager::getTrackingRequirements() const {
    std::uint32_t mask = 0;
    for (const auto& category : candidates_)
        if (category->activator)
            mask |= category->activator->getTrackingRequirements();
    if (active_)
        mask |= active_->trackingRequirements;
    return mask;
}

void CategoryManager::updateTrackingParemeters(TrackingParameters& parameters) const {
    for (const auto& category : candidates_)
        category->updateTrackingParameters(parameters);
}

}  // namespace BV
