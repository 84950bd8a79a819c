/*
 * Applies the frame's parameters, picks the implementation they ask for, and feeds it the frame as
 * luminance. setup runs first on each call of track, so type changes, delegates and requested
 * restarts take effect before the image is looked at. The platform delegate is kept in Impl and
 * handed on by setup, which lets it outlive a change of implementation. A restart that comes
 * before the first frame makes an implementation of its own accord.
 */
#include "Src/Tracking/SLAM/SLAMTracker.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/SLAM/NativeCameraTracker.h"
#include "Src/Tracking/SLAM/NativeSurfaceTracker.h"
#include "Src/Tracking/SLAM/SLAMBase.h"
#include "Src/Tracking/SLAM/SurfaceTracker.h"
#include "Src/Tracking/TrackingData.h"

#include <opencv2/imgproc.hpp>

#include <string>

namespace BV {

namespace {

using TrackerType = SLAMTracker::TrackerType;

// The own surface tracker as a SLAM implementation.
class SurfaceTrackerImpl final : public SLAMBase {
public:
    void trackSLAM(const ImageObjC* image, TrackingData* data) override { tracker_.trackSLAM(image, data); }
    void restartTracking(const TrackingRequestInfo& request) override { tracker_.restartTracking(request); }
    // The restart point is passed on as the start point, which the surface tracker uses only with
    // the first parameters it receives.
    void setTrackingParameters(const SLAMTracker::Parameters& p) override {
        SurfaceTracker::Parameters own;
        own.originOffset = p.originOffset;
        own.targetPoints = p.targetPoints;
        own.startPoint = p.restartPoint;
        own.wallMode = p.wallMode;
        own.postCapture = p.postCapture;
        tracker_.setTrackingParameters(own);
    }
    void setDebugDelegate(std::weak_ptr<DebugDelegate> delegate) override {
        tracker_.setDebugDelegate(std::move(delegate));
    }

private:
    SurfaceTracker tracker_;
};

// A null instance matches no type, since dynamic_cast of null gives null; so the first setup
// always makes one. Numbers outside the enum match nothing either and end in the exception of
// makeInstance.
bool isOfType(const SLAMBase* instance, std::int32_t type) {
    switch (static_cast<TrackerType>(type)) {
        case TrackerType::Local: return dynamic_cast<const SurfaceTrackerImpl*>(instance) != nullptr;
        case TrackerType::Global: return dynamic_cast<const NativeSurfaceTracker*>(instance) != nullptr;
        case TrackerType::GlobalOnly: return dynamic_cast<const NativeCameraTracker*>(instance) != nullptr;
    }
    return false;
}

std::unique_ptr<SLAMBase> makeInstance(std::int32_t type) {
    switch (static_cast<TrackerType>(type)) {
        case TrackerType::Local: return std::make_unique<SurfaceTrackerImpl>();
        case TrackerType::Global: return std::make_unique<NativeSurfaceTracker>();
        case TrackerType::GlobalOnly: return std::make_unique<NativeCameraTracker>();
    }
    throw Exception("Unexpected tracker type " + std::to_string(type));
}

}  // namespace

struct SLAMTracker::Impl {
    // Kept between frames so that cvtColor can reuse the buffer while the frame size stays the
    // same. The grey image made in track points into it.
    cv::Mat grayImage;
    std::unique_ptr<SLAMBase> instance;
    std::weak_ptr<PlatformTrackingDelegate> platformTrackingDelegate;
    std::int32_t trackerType = 0;

    // Serves a restart before the first frame, when trackerType is still 0 and Local is made. A
    // first frame that asks for another type replaces that instance, and the restart goes with it.
    void ensureInstance() {
        if (!instance)
            instance = makeInstance(trackerType);
    }

    void setup(const TrackingParameters& parameters) {
        const BV::SLAMTracker::Parameters& p = parameters.slamParameters;
        // Checked before anything is stored, so refused parameters leave the running instance as
        // it was.
        if (p.postCapture && p.trackerType != 0)
            throw Exception("SLAMTracker: Unexpected tracker type " + std::to_string(p.trackerType) +
                            " in postcapture");
        trackerType = p.trackerType;
        if (!isOfType(instance.get(), p.trackerType)) {
            // Made before the old instance is let go: if makeInstance throws, the old one stays.
            // The assignment then destroys it, and for the platform trackers that sends
            // endTracking.
            auto replacement = makeInstance(p.trackerType);
            instance = std::move(replacement);
        }
        // A new instance has no platform delegate during its first parameters, so a platform
        // tracker sends startTracking from the next setup.
        instance->setTrackingParameters(p);
        // Without delegates an empty pointer is passed, which clears one set by an earlier frame.
        instance->setDebugDelegate(parameters.trackerDelegates ? parameters.trackerDelegates->debugDelegate
                                                               : std::weak_ptr<DebugDelegate>());
        instance->setPlatformTrackingDelegate(platformTrackingDelegate);
        // Comes after the parameters so that the restart works with this frame's values.
        if (p.restartRequested) {
            if (p.postCapture)
                BV_LOG_ERROR("SLAMTracker: reset tracking externally not valid in postcapture, ignoring request \n");
            else
                instance->restartTracking({p.restartPoint.x, p.restartPoint.y});
        }
    }
};

SLAMTracker::SLAMTracker(const TrackingParameters&) : impl_(std::make_unique<Impl>()) {
    BV_LOG_INFO("Using SLAM tracker\n");
}

SLAMTracker::~SLAMTracker() = default;

void SLAMTracker::setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) {
    impl_->platformTrackingDelegate = std::move(delegate);
}

void SLAMTracker::track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData* data,
                        const TrackingParameters& parameters) {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), "trackSLAM");
    marker.begin();
    // Stands before the null check: a call without an image still applies parameters and restarts.
    impl_->setup(parameters);
    if (!image)
        return;
    switch (image->colorSpace) {
        case BV::ColorSpace::RGBA:
        case BV::ColorSpace::RGBY:
        case BV::ColorSpace::BGRA: {
            const cv::Mat colour = OpenCVUtils::OpenCVMatFromImage(image, false);
            // Red and blue have different weights in the grey value, so BGRA needs its own
            // conversion code. RGBY is read in RGBA order, and the fourth channel does not count.
            cv::cvtColor(colour, impl_->grayImage,
                         image->colorSpace == BV::ColorSpace::BGRA ? cv::COLOR_BGRA2GRAY : cv::COLOR_RGBA2GRAY);
            // Wraps the matrix's memory without a copy. The matrix stays the owner, hence the
            // deallocator that does nothing, and its step is passed on because rows may be padded.
            ImageObjC grey(impl_->grayImage.data, image->width, image->height,
                           static_cast<std::uint64_t>(impl_->grayImage.step), BV::ColorSpace::Grayscale,
                           ImageBase::doNothingDeallocator);
            impl_->instance->trackSLAM(&grey, data);
            return;
        }
        case BV::ColorSpace::Grayscale:
        // Passed on unconverted, as the first plane is already the luminance the implementations
        // read.
        case BV::ColorSpace::YCbCr: impl_->instance->trackSLAM(image, data); return;
        default: throw Exception("Colorspace not supported for SLAM tracking.");
    }
}

void SLAMTracker::restartTracking(const TrackingRequestInfo& request) {
    impl_->ensureInstance();
    impl_->instance->restartTracking(request);
}

TrackingRequirements SLAMTracker::getOptionalDependencies() const { return TrackingRequirement::DEVICE_MOTION; }

const SLAMBase* SLAMTracker::instance() const { return impl_->instance.get(); }

}  // namespace BV
