#pragma once
// The tracking modes' states (their operations are declared in Trackers.h):
// each holds a share of its model and the tracker it drives. Copies share
// the model and copy the tracker. Track answers status 0 while the tracker
// is Tracking, 1 while it coasts, and nothing once it is lost.

#include <memory>

#include "src/OE/Multiview/DescriptorTracking/DescriptorTracker.h"
#include "src/OE/Multiview/MapTracker.h"
#include "src/OE/NFT/Modes/LK3DTracker.h"
#include "src/OE/NFT/Tracker.h"
#include "src/OE/NFT/Trackers.h"

namespace OE::NFT {

namespace TrackingModeParams {
DescriptorTracker::Params descriptorTracker();
MapTracker::Params imageMapTracker();
Tracker::Params imageTracker();
}  // namespace TrackingModeParams

struct DescriptorBasedTracking::InternalState {
    explicit InternalState(std::shared_ptr<const MapDescriptorModel> tracked);
    std::shared_ptr<const MapDescriptorModel> model;
    DescriptorTracker tracker;
};

struct ImageMapBasedTracking::InternalState {
    explicit InternalState(std::shared_ptr<const MapDescriptorModel> tracked);
    std::shared_ptr<const MapDescriptorModel> model;
    MapTracker tracker;
};

struct Direct::InternalState {
    explicit InternalState(std::shared_ptr<const IntensityMapModel> tracked);
    std::shared_ptr<const IntensityMapModel> model;
    LK3DTracker tracker;
};

struct ImageBasedTracking::InternalState {
    explicit InternalState(std::shared_ptr<ParametricModel> target);
    std::shared_ptr<ParametricModel> parametricModel;
    Tracker tracker;
};

}  // namespace OE::NFT
