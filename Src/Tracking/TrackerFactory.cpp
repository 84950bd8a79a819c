/*
 * Builds trackers on demand from a hash table that maps a requirement value to a function making
 * the matching tracker. The constructor only stores those functions, so filling the table builds
 * no tracker. createTracker looks the requirement up, passes the caller's parameters on and hands
 * the result back as a shared BaseTracker. The table is the one piece of shared state: it has no
 * lock here, so addCreator must not run at the same time as a lookup on another thread.
 */
#include "Src/Tracking/TrackerFactory.h"

#include "Src/Tracking/Avatoon3D/Avatoon3DDataProvider.h"
#include "Src/Tracking/Compass/CompassTracker.h"
#include "Src/Tracking/Correction/CorrectionTracker.h"
#include "Src/Tracking/Depth/DepthTracker.h"
#include "Src/Tracking/GeoData/GeoDataTracker.h"
#include "Src/Tracking/Location/LocationTracker.h"
#include "Src/Tracking/UserData/UserDataTracker.h"
#include "Src/Tracking/DeviceMotion/DeviceMotionTracker.h"
#include "Src/Tracking/Image/ImageTracker.h"
#include "Src/Tracking/ImageHistogram/BVImageHistogram.h"
#include "Src/Tracking/Light/LightTracker.h"
#include "Src/Tracking/Matting/MattingTracker.h"
#include "Src/Tracking/SLAM/SLAMTracker.h"
#include "Src/Tracking/SceneRecognition/SceneRecognitionTracker.h"
#include "Src/Tracking/Skeleton/SkeletonTracker.h"
#include "Src/Tracking/Skeleton3D/Skeleton3DTracker.h"
#include "Src/Tracking/ObjectDetector/ObjectDetectorTracker.h"
#include "Src/Tracking/ObjectTracking/ObjectTrackingTracker.h"
#include "Src/Tracking/OpticalFlow/OpticalFlowTracker.h"
#include "Src/Tracking/Quorcode/QuorcodeTracker.h"
#include "Src/Tracking/Segmentation/SegmentationTracker.h"
#include "Src/Tracking/internal/ReconstructionTracker.h"

namespace BV::Tracking {

Factory::Factory() {
    // Lets the table hold on average one entry per bucket before it grows and rehashes.
    creators_.max_load_factor(1.0f);
    // The lambda captures nothing and sees the parameters by reference only while it runs. Its
    // shared pointer to the concrete class converts to the BaseTracker pointer that Creator
    // returns, so a class entered here must derive from BaseTracker.
    creators_[TrackingRequirement::SEGMENTATION] = [](const TrackingParameters& parameters) {
        return std::make_shared<Segmentation::Tracker>(parameters);
    };
    // Entered by address: the class brings its own creation function, which must accept the same
    // parameters and return something that converts to a shared BaseTracker pointer.
    creators_[TrackingRequirement::SCENE_RECOGNITION] = &SceneRecognition::Tracker::createTracker;
    creators_[TrackingRequirement::OBJECT_DETECTOR] = [](const TrackingParameters& parameters) {
        return std::make_shared<ObjectDetectorTracker::Tracker>(parameters);
    };
    creators_[TrackingRequirement::OBJECT_TRACKING] = [](const TrackingParameters& parameters) {
        return std::make_shared<ObjectTracking::Tracker>(parameters);
    };
    creators_[TrackingRequirement::OPTICAL_FLOW] = [](const TrackingParameters& parameters) {
        return std::make_shared<OpticalFlowTracker::Tracker>(parameters);
    };
    creators_[TrackingRequirement::IMAGE] = &ImageTracker::createTracker;
    creators_[TrackingRequirement::SKELETON] = [](const TrackingParameters& parameters) {
        return std::make_shared<Skeleton::Tracker>(parameters);
    };
    creators_[TrackingRequirement::SKELETON_3D] = [](const TrackingParameters& parameters) {
        return std::make_shared<Skeleton3D::Tracker>(parameters);
    };
    creators_[TrackingRequirement::DEPTH] = [](const TrackingParameters& parameters) {
        return std::make_shared<Depth::Tracker>(parameters);
    };
    creators_[TrackingRequirement::LIGHT] = [](const TrackingParameters& parameters) {
        return std::make_shared<Light::Tracker>(parameters);
    };
    creators_[TrackingRequirement::QUORCODE] = [](const TrackingParameters& parameters) {
        return std::make_shared<QuorcodeTracker>(parameters);
    };
    creators_[TrackingRequirement::RECONSTRUCTION] = [](const TrackingParameters& parameters) {
        return std::make_shared<ReconstructionTracker>(parameters);
    };
    creators_[TrackingRequirement::MATTING] = [](const TrackingParameters& parameters) {
        return std::make_shared<Matting::Tracker>(parameters);
    };
    creators_[TrackingRequirement::GEO_DATA] = [](const TrackingParameters& parameters) {
        return std::make_shared<GeoDataTracker>(parameters);
    };
    creators_[TrackingRequirement::COMPASS] = [](const TrackingParameters& parameters) {
        return std::make_shared<CompassTracker>(parameters);
    };
    creators_[TrackingRequirement::LOCATION] = [](const TrackingParameters& parameters) {
        return std::make_shared<LocationTracker>(parameters);
    };
    creators_[TrackingRequirement::USER_DATA] = [](const TrackingParameters& parameters) {
        return std::make_shared<UserDataTracker>(parameters);
    };
    creators_[TrackingRequirement::HISTOGRAM] = [](const TrackingParameters& parameters) {
        return std::make_shared<BVImageHistogram>(parameters);
    };
    // The class is entered like the trackers around it; the conversion to BaseTracker is what
    // counts, not the name.
    creators_[TrackingRequirement::AVATOON_3D] = [](const TrackingParameters& parameters) {
        return std::make_shared<Avatoon3DDataProvider>(parameters);
    };
    creators_[TrackingRequirement::DEVICE_MOTION] = [](const TrackingParameters& parameters) {
        return std::make_shared<DeviceMotionTracker>(parameters);
    };
    creators_[TrackingRequirement::SLAM] = [](const TrackingParameters& parameters) {
        return std::make_shared<SLAMTracker>(parameters);
    };
    creators_[TrackingRequirement::CORRECTION] = [](const TrackingParameters& parameters) {
        return std::make_shared<CorrectionTracker>(parameters);
    };
}

// Takes the creator by value and moves it in, so a caller that passes a temporary pays for no copy
// of the function's state. An empty creator is stored too, and createTracker answers it with an
// empty pointer.
void Factory::addCreator(TrackingRequirements requirement, Creator creator) {
    creators_[requirement] = std::move(creator);
}

// Compares the whole value, not its bits: IMAGE combined with SKELETON is a key of its own and
// does not match the two separate entries.
bool Factory::knowsTrackerForRequirement(TrackingRequirements requirement) const {
    return creators_.contains(requirement);
}

std::shared_ptr<BaseTracker> Factory::createTracker(TrackingRequirements requirement,
                                                    const TrackingParameters& parameters) const {
    // `find` keeps the lookup const; indexing with [] would insert an empty creator for an unknown
    // requirement.
    auto found = creators_.find(requirement);
    // The second test matters because calling an empty std::function throws
    // std::bad_function_call.
    if (found == creators_.end() || !found->second)
        return nullptr;
    // The factory keeps no pointer to the result, so its lifetime is up to the caller. An
    // exception from a tracker's constructor passes straight through.
    return found->second(parameters);
}

}  // namespace BV::Tracking
