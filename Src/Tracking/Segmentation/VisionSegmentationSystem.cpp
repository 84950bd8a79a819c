/*
 * Puts a segmentation system of the vision package behind the tracker's ISystem interface.
 * createVisionSegmentationSystem constructs the adapter and then runs init, which translates the
 * tracker's parameters and names the model file together with a resource factory made for its
 * folder. After that the methods forward to the held system, converting mask settings, device info
 * and sizes between the two sides' types. getGlobalParams goes the other way: it lays the few
 * settings the system reports back over a copy of the requested ones.
 */
#include "Src/Tracking/Segmentation/VisionSegmentationSystem.h"

#include <opencv2/core/mat.hpp>

#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "src/OE/Segmentation/SegmentationSystem.h"

namespace BV::Tracking::Segmentation {

namespace {
using VisionSystem = OE::Segmentation::System;

// Copies field by field because the two structs differ in places: cachePath becomes
// conversionCachePath, inputWidth and inputHeight become imageWidth and imageHeight,
// guidedFilterRequired becomes guidedFilterUsed. A setting not copied here leaves the system with
// its own default.
VisionSystem::GlobalParams visionParams(const GlobalParams& params) {
    VisionSystem::GlobalParams out;
    out.unreadFloat1 = params.unreadFloat1;
    out.runSystemAsync = params.runSystemAsync;
    out.unreadString = params.unreadString;
    out.maskPercentageThreshold = params.maskPercentageThreshold;
    out.enableCatalystSgemmTuning = params.enableCatalystSgemmTuning;
    out.guidedFilterImageScale = params.guidedFilterImageScale;
    out.opticalFlowEnabled = params.opticalFlowEnabled;
    out.opticalFlowSkippingEnabled = params.opticalFlowSkippingEnabled;
    out.faceLandmarksPortraitInterpolationEnabled = params.faceLandmarksPortraitInterpolationEnabled;
    out.clampBackgroundToEdgeRows = params.clampBackgroundToEdgeRows;
    out.clampBackgroundToEdgeCols = params.clampBackgroundToEdgeCols;
    out.maskThresholdOFEnabled = params.maskThresholdOFEnabled;
    out.maskThresholdOF = params.maskThresholdOF;
    out.temporalSmoothingOFEnabled = params.temporalSmoothingOFEnabled;
    out.temporalSmoothingOF = params.temporalSmoothingOF;
    out.postprocessingOFEnabled = params.postprocessingOFEnabled;
    out.profilingEnabled = params.profilingEnabled;
    out.conversionCachePath = params.cachePath;
    out.unreadFloat2 = params.unreadFloat2;
    out.imageWidth = params.inputWidth;
    out.imageHeight = params.inputHeight;
    out.guidedFilterUsed = params.guidedFilterRequired;
    out.guidedFilterResizeDim = params.guidedFilterResizeDim;
    // The device class picks the input size, counted from the end of the configured lists.
    out.inputSizeIndex = params.targetDeviceClass;
    return out;
}

// The fields the system may have changed, written over the tracker's own.
void takeSystemParams(const VisionSystem::GlobalParams& params, GlobalParams& out) {
    // Fields not assigned here keep what `out` already holds, so a further setting that the system
    // adjusts by itself becomes visible through getGlobalParams only once it is added.
    out.runSystemAsync = params.runSystemAsync;
    out.faceLandmarksPortraitInterpolationEnabled = params.faceLandmarksPortraitInterpolationEnabled;
    out.enableCatalystSgemmTuning = params.enableCatalystSgemmTuning;
}

VisionSystem::MaskParams visionMask(const MaskParameters& mask) {
    VisionSystem::MaskParams out;
    out.pruneSmallComponentEnabled = mask.pruneSmallComponentEnabled;
    out.featheringEnabled = mask.featheringEnabled;
    out.largestComponentOnlyEnabled = mask.largestComponentOnlyEnabled;
    out.featherKSize = mask.featherKSize;
    out.featherSharpness = mask.featherSharpness;
    out.smallComponentRatio = mask.smallComponentRatio;
    out.guidedFilterEnabled = mask.guidedFilterEnabled;
    out.guidedFilterRadius = mask.guidedFilterRadius;
    out.guidedFilterEpsilon = mask.guidedFilterEpsilon;
    out.guidedFilterScaleRatio = mask.guidedFilterScaleRatio;
    out.guidedFilterPreThresholdEnabled = mask.guidedFilterPreThresholdEnabled;
    out.guidedFilterPreThreshold = mask.guidedFilterPreThreshold;
    out.cropMaskEnabled = mask.cropMaskEnabled;
    out.improveMaskThresholdLow = mask.improveMaskThresholdLow;
    out.improveMaskThresholdHigh = mask.improveMaskThresholdHigh;
    out.cutSkyBelowHorizonEnabled = mask.cutSkyBelowHorizonEnabled;
    out.skyHoleFillingEnabled = mask.skyHoleFillingEnabled;
    out.softMaskEnabled = mask.softMaskEnabled;
    return out;
}

class VisionSegmentationSystem final : public ISystem {
public:
    // Made with the default parameters; init applies the requested ones.
    explicit VisionSegmentationSystem(const GlobalParams& params)
        : system_(VisionSystem::GlobalParams{}), params_(params) {}

    // Not part of ISystem, so it is called while the concrete type is still at hand. Until it
    // runs, the system holds default parameters and has been given no model file.
    void init(const std::string& folder, const std::string& fileName) {
        system_.Init(visionParams(params_), std::make_shared<ResourceFileFactory>(folder), fileName);
    }

    bool isSystemAvailable() const override { return system_.IsSystemAvailable(); }
    void registerMaskLabelWithParams(const std::vector<std::string>& labels,
                                     const std::vector<MaskParameters>& params) override {
        // The conversion keeps count and order, so the pairing by position that the caller made
        // between labels and parameters reaches the system unchanged.
        std::vector<VisionSystem::MaskParams> masks;
        masks.reserve(params.size());
        for (const MaskParameters& mask : params)
            masks.push_back(visionMask(mask));
        system_.RegisterMaskLabelWithParams(labels, masks);
    }
    bool checkIfInputSizeMatches(int rows, int cols, bool guided) const override {
        return system_.CheckIfInputSizeMatches(rows, cols, guided);
    }
    Size<int> getSystemInputSize() const override {
        // Width comes first here, while checkIfInputSizeMatches takes rows, the height, first.
        const auto [width, height] = system_.GetSystemInputSize();
        return {width, height};
    }
    // The reference points at one object that each call rewrites: a caller that keeps it sees
    // later values, and one that needs a snapshot has to copy. Although const, the method writes,
    // so calls from several threads need a lock around them.
    const GlobalParams& getGlobalParams() const override {
        // Assigned over the kept copy, whose storage the assignment reuses.
        current_ = params_;
        // Has to follow the assignment, which would otherwise undo it. If runSystemAsync was
        // requested as true and the system reports false, the result says false while params_
        // keeps true.
        takeSystemParams(system_.GetGlobalParams(), current_);
        return current_;
    }
    void setDeviceInfo(const DeviceInfo& info) override {
        VisionSystem::DeviceInfo device;
        device.isValid = info.valid;
        device.isFrontCamera = info.isFrontCamera;
        device.horizontalFieldOfView = info.horizontalFieldOfView;
        std::copy(std::begin(info.rotation), std::end(info.rotation), std::begin(device.rotation));
        system_.SetDeviceInfo(device);
    }
    void setLandmarks(glm::vec2 first, glm::vec2 second) override {
        system_.SetLandmarks({first.x, first.y}, {second.x, second.y});
    }
    void update(const cv::Mat& bgr, const cv::Mat& grey) override { system_.Update(bgr, grey); }
    cv::Mat getMask(const std::string& label) override { return system_.GetMask(label); }
    float getMaskPixelPercentage(const std::string& label) override { return system_.GetMaskPixelPercentage(label); }
    double averageUpdateSeconds() const override { return system_.GetPerformanceMetrics().update.average(); }

private:
    // Mutable so that the interface's const queries can call the system's methods whether or not
    // those are const.
    mutable VisionSystem system_;
    // The parameters as requested: read by init and by getGlobalParams, and not written after
    // construction.
    GlobalParams params_;
    mutable GlobalParams current_;
};
}  // namespace

std::shared_ptr<ISystem> createVisionSegmentationSystem(const std::string& folder, const std::string& fileName,
                                                        const GlobalParams& params) {
    auto system = std::make_shared<VisionSegmentationSystem>(params);
    // An exception from init passes through and destroys the adapter, so no caller holds one whose
    // init did not finish. A load that fails without throwing still returns a system, which
    // isSystemAvailable then has to tell apart.
    system->init(folder, fileName);
    return system;
}

void registerVisionSegmentationSystem() { setSystemCreator(createVisionSegmentationSystem); }

}  // namespace BV::Tracking::Segmentation
