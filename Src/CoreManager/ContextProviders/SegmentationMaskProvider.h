#pragma once
// The handle of one segmentation system a lens runs: the mask labels it
// wants (each published as an image under a resource name that textures can
// show), every option of the system and of each mask, and per-mask queries
// on the last frame's masks.

#include <memory>
#include <set>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Infrastructure/ISegmentationMasks.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV {

class SegmentationMaskProviderImpl;

class SegmentationMaskProvider final : public Diorel::Infrastructure::ISegmentationMasks {
public:
    using MaskData = Tracking::Segmentation::TrackerData::MaskData;

    explicit SegmentationMaskProvider(std::unique_ptr<SegmentationMaskProviderImpl> impl);
    ~SegmentationMaskProvider() override;

    // Resets the label's options to their defaults, every time; the first time
    // also publishes a blank mask image under a new resource name.
    void registerMask(const std::string& label) override;
    // The published image stays in the resource manager.
    void unregisterMask(const std::string& label) override;
    bool isMaskRegistered(const std::string& label) const;
    // Empty for a label that was never registered; asking records nothing.
    std::string getResourceName(const std::string& label) const;
    bool isSystemAvailable() const;
    // The labels the model offers; empty (tried again next time) when its configuration cannot be read.
    const std::set<std::string>& getSupportedMaskLabels() const override;

    void setRunSystemAsync(bool value) { system().globalParams.runSystemAsync = value; }
    void setEnableCatalystSgemmTuning(bool value) { system().globalParams.enableCatalystSgemmTuning = value; }
    void setOpticalFlowEnabled(bool value) { system().globalParams.opticalFlowEnabled = value; }
    void setOpticalFlowSkippingEnabled(bool value) { system().globalParams.opticalFlowSkippingEnabled = value; }
    void setFaceLandmarksPortraitInterpolationEnabled(bool value) {
        system().globalParams.faceLandmarksPortraitInterpolationEnabled = value;
    }
    void setClampBackgroundToEdgeValues(float first, float second) {
        system().globalParams.clampBackgroundToEdgeRows = first;
        system().globalParams.clampBackgroundToEdgeCols = second;
    }
    void setMaskThresholdOFEnabled(bool value) { system().globalParams.maskThresholdOFEnabled = value; }
    void setMaskThresholdOF(std::int32_t value) { system().globalParams.maskThresholdOF = value; }
    void setTemporalSmoothingOFEnabled(bool value) { system().globalParams.temporalSmoothingOFEnabled = value; }
    void setTemporalSmoothingOF(float value) { system().globalParams.temporalSmoothingOF = value; }
    void setPostprocessingOFEnabled(bool value) { system().globalParams.postprocessingOFEnabled = value; }

    // Mask options; each creates the label's entry with defaults when missing.
    void setPruneSmallComponentEnabled(const std::string& l, bool v) { mask(l).pruneSmallComponentEnabled = v; }
    void setFeatheringEnabled(const std::string& l, bool v) { mask(l).featheringEnabled = v; }
    bool getFeatheringEnabled(const std::string& l) { return mask(l).featheringEnabled; }
    void setLargestComponentOnlyEnabled(const std::string& l, bool v) { mask(l).largestComponentOnlyEnabled = v; }
    void setFeatherKSize(const std::string& l, std::int32_t v) { mask(l).featherKSize = v; }
    void setFeatherSharpness(const std::string& l, float v) { mask(l).featherSharpness = v; }
    void setSmallComponentRatio(const std::string& l, float v) { mask(l).smallComponentRatio = v; }
    void setGuidedFilterEnabled(const std::string& l, bool v) { mask(l).guidedFilterEnabled = v; }
    void setGuidedFilterRadius(const std::string& l, std::int32_t v) { mask(l).guidedFilterRadius = v; }
    void setGuidedFilterEpsilon(const std::string& l, double v) { mask(l).guidedFilterEpsilon = v; }
    void setGuidedFilterScaleRatio(const std::string& l, std::int32_t v) { mask(l).guidedFilterScaleRatio = v; }
    void setGuidedFilterPreThresholdEnabled(const std::string& l, bool v) {
        mask(l).guidedFilterPreThresholdEnabled = v;
    }
    void setGuidedFilterPreThreshold(const std::string& l, std::int32_t v) { mask(l).guidedFilterPreThreshold = v; }
    void setCropMaskEnabled(const std::string& l, bool v) { mask(l).cropMaskEnabled = v; }
    void setImproveMaskThresholdLow(const std::string& l, std::int32_t v) { mask(l).improveMaskThresholdLow = v; }
    void setImproveMaskThresholdHigh(const std::string& l, std::int32_t v) { mask(l).improveMaskThresholdHigh = v; }
    void setCutSkyBelowHorizonEnabled(const std::string& l, bool v) { mask(l).cutSkyBelowHorizonEnabled = v; }
    void setSkyHoleFillingEnabled(const std::string& l, bool v) { mask(l).skyHoleFillingEnabled = v; }
    void setSoftMaskEnabled(const std::string& l, bool v) { mask(l).softMaskEnabled = v; }
    void setMaskPercentageEnabled(const std::string& l, bool v) { mask(l).maskPercentageEnabled = v; }
    void setBinarizeThreshold(const std::string& l, double v) { mask(l).binarizeThreshold = v; }

    bool isMaskReady(const std::string& label) const override;
    float getMaskPercentage(const std::string& label) const override;
    std::shared_ptr<ImageObjC> getMaskImage(const std::string& label) const override;
    // x and y normalised to the mask, z the depth in the view (0 excluded, 1 included).
    bool isPointInMask(const std::string& label, const glm::vec3& point) const override;
    // The centre of the label's largest region, normalised to the mask; (-1, -1) without one.
    glm::vec2 getCentroid(const std::string& label) const override;

    SystemParameters& systemParameters() override { return system(); }
    SegmentationMaskProviderImpl& impl() { return *impl_; }

private:
    SystemParameters& system();
    MaskParams& mask(const std::string& label) { return system().maskParameters[label]; }

    std::unique_ptr<SegmentationMaskProviderImpl> impl_;
};

}  // namespace BV
