/*
 * Routes each frame to one of three depth sources, chosen by the parameters passed with that
 * frame. The model and stereo providers are made on first use and kept for later frames, while
 * platform depth is delegated to the host and started once. Ending the tracking drops the
 * providers and stops the host's depth if it was started; the destructor does the same.
 */
#include "Src/Tracking/Depth/DepthTracker.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Tracking::Depth {

struct Tracker::Impl {
    explicit Impl(DepthSources s) : sources(std::move(s)) {}

    void trackModel(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData& data,
                    const TrackingParameters& parameters) {
        if (!modelProvider)
            modelProvider = std::make_shared<ModelProvider>(sources.model);
        modelProvider->track(image, std::move(texture), &data, parameters);
    }

    void trackStereo(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData& data,
                     const TrackingParameters& parameters) {
        if (!stereoProvider)
            stereoProvider = std::make_shared<Stereo::StereoDepthProvider>(sources.stereo);
        stereoProvider->provideTrackingData(image, std::move(texture), &data, parameters);
    }

    // The texture is not read.
    void trackPlatform(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData& data,
                       const TrackingParameters& parameters) {
        // The lock keeps the host's delegate alive for the whole call. A delegate that is gone, or
        // that does not support depth, leaves the frame without new depth and is no error.
        const std::shared_ptr<PlatformTrackingDelegate> delegate = platformDelegate.lock();
        if (!delegate || !delegate->isTrackingSupported(TrackingRequirement::DEPTH))
            return;
        // Starts the host's depth on the first frame that needs it; later frames only ask for
        // data.
        if (platformTrackingState != 1) {
            platformTrackingState = 1;
            delegate->startTracking(TrackingRequirement::DEPTH, parameters);
        }
        delegate->provideTrackingData(&data, image, parameters, true, TrackingRequirement::DEPTH);
    }

    // Can be called repeatedly: the providers are already gone and the state is no longer 1 after
    // a successful stop. A later frame makes new providers on demand.
    void endTracking() {
        stereoProvider.reset();
        modelProvider.reset();
        if (platformTrackingState != 1)
            return;
        if (const std::shared_ptr<PlatformTrackingDelegate> delegate = platformDelegate.lock()) {
            delegate->endTracking(TrackingRequirement::DEPTH);
            // Cleared only after the delegate has returned, so a stop that throws leaves the state
            // at 1 and the next call tries again.
            platformTrackingState = 0;
        }
    }

    DepthSources sources;
    // 1 while the host's depth has been started, otherwise 0.
    int platformTrackingState = 0;
    std::shared_ptr<ModelProvider> modelProvider;
    std::shared_ptr<Stereo::StereoDepthProvider> stereoProvider;
    std::weak_ptr<PlatformTrackingDelegate> platformDelegate;
};

Tracker::Tracker(const TrackingParameters&, DepthSources sources) : impl_(std::make_unique<Impl>(std::move(sources))) {}

// The host's delegate may throw while it stops: that must not leave the destructor.
Tracker::~Tracker() {
    try {
        impl_->endTracking();
    } catch (...) {
        BV_LOG_ERROR("[Tracking][Depth] Stopping the platform's depth failed: %s\n",
                     ExceptionUtils::getExceptionMessage(std::current_exception()).c_str());
    }
}

const ColorSpaceSet& Tracker::getSupportedColorspaces(const TrackingParameters& parameters) const {
    // Static because the method returns a reference, which must outlive the call.
    static const ColorSpaceSet MODEL_COLOR_SPACES{BV::ColorSpace::RGBY};
    if (parameters.depthParameters->source == TrackerParams::Source::Model)
        return MODEL_COLOR_SPACES;
    return BaseTracker::getDefaultSupportedColorspaces();
}

void Tracker::setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) {
    impl_->platformDelegate = std::move(delegate);
}

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                    const TrackingParameters& parameters) {
    if (!data)
        return;
    // An existing record is kept, so depth that is already in the frame is not thrown away before
    // the source runs.
    if (!data->depthTrackerData)
        data->depthTrackerData = std::make_unique<TrackerData>();
    switch (parameters.depthParameters->source) {
        // Only one case runs, so each may move the texture.
        case TrackerParams::Source::Stereo: impl_->trackStereo(image, std::move(texture), *data, parameters); break;
        case TrackerParams::Source::Model: impl_->trackModel(image, std::move(texture), *data, parameters); break;
        case TrackerParams::Source::Platform: impl_->trackPlatform(image, std::move(texture), *data, parameters); break;
        default: break;  // no source of that number
    }
}

void Tracker::endTracking() { impl_->endTracking(); }

TrackingRequirements Tracker::getDependencies() const { return TrackingRequirement::IMAGE; }

}  // namespace BV::Tracking::Depth
