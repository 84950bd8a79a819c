#pragma once
// Turns a single requirement bit into a tracker. Its constructor enters the
// creators of every tracker of the tracking library; the tracking manager adds
// the face entry when a face tracker maker is registered. Afterwards the table
// is only read.

#include "Src/Tracking/BaseTracker.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace BV::Tracking {

class Factory {
public:
    using Creator = std::function<std::shared_ptr<BaseTracker>(const TrackingParameters&)>;

    Factory();

    // Replaces any creator already entered for `requirement`.
    void addCreator(TrackingRequirements requirement, Creator creator);
    // True only for a single bit that has a creator.
    bool knowsTrackerForRequirement(TrackingRequirements requirement) const;
    // An empty pointer for a requirement without a creator.
    std::shared_ptr<BaseTracker> createTracker(TrackingRequirements requirement,
                                               const TrackingParameters& parameters) const;

private:
    std::unordered_map<TrackingRequirements, Creator> creators_;
};

}  // namespace BV::Tracking
