/*
 * Supplies the defaults a tracker inherits and the forwarding between the two forms of track. The
 * five-argument form drops the previous frame's data and calls the virtual four-argument form, so
 * a tracker needs to override just one of them.
 */
#include "Src/Tracking/BaseTracker.h"

#include "Src/Tracking/Parameters/TrackerOptions.h"

namespace BV::Tracking {

std::uint32_t BaseTracker::getSupportedResolutionArea(const TrackingParameters&) const {
    return getDefaultSupportedResolutionArea();
}

const ColorSpaceSet& BaseTracker::getSupportedColorspaces(const TrackingParameters&) const {
    return getDefaultSupportedColorspaces();
}

// Does nothing, so a tracker that overrides neither form leaves the frame's data unchanged.
void BaseTracker::track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData*, const TrackingParameters&) {}

void BaseTracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, const TrackingData*,
                        TrackingData* current, const TrackingParameters& parameters) {
    track(image, std::move(texture), current, parameters);
}

const ColorSpaceSet& BaseTracker::getDefaultSupportedColorspaces() {
    // Built on the first call and kept until the process ends, so callers may hold the reference.
    static const ColorSpaceSet colorSpaces{BV::ColorSpace::Grayscale, BV::ColorSpace::RGBY, BV::ColorSpace::RGBA};
    return colorSpaces;
}

bool BaseTracker::shouldLoadSync(const TrackerOptions& options) {
    // For example, loadingMode 1 with recordingState 2 loads asynchronously, while recordingState
    // 3 loads synchronously in any mode.
    return options.loadingMode == 0 || options.recordingState == 1 || options.recordingState == 3;
}

void DataProvider::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                         const TrackingParameters& parameters) {
    provideTrackingData(image, std::move(texture), data, parameters);
}

}  // namespace BV::Tracking
