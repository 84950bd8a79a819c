#pragma once
// Depth from the frame's stereo image through the stereo-depth front end,
// either on the tracking thread or as a background job whose result a later
// frame publishes (a job at most every other frame). In single-frame mode the
// first result is kept as a private copy and the front end is released.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/Parameters/DepthTrackerParams.h"

#include <opencv2/core/mat.hpp>

#include <functional>
#include <future>
#include <memory>

namespace PellinCV {
struct DepthFrameData;
}

namespace BV::Tracking::Depth::Stereo {

// The front end as the provider uses it.
class IDepthExtractor {
public:
    virtual ~IDepthExtractor() = default;
    // Fills `out` from an RGB stereo image; false when extraction failed.
    virtual bool extractDepth(bool secondCamera, const cv::Mat& rgb, PellinCV::DepthFrameData& out) = 0;
};
// Makes the front end for the parameters; may throw.
using ExtractorCreator = std::function<std::shared_ptr<IDepthExtractor>(const Params&)>;
// The stereo-depth package's core system over the parameters' files.
ExtractorCreator coreSystemCreator();

class StereoDepthProvider : public DataProvider {
public:
    explicit StereoDepthProvider(ExtractorCreator creator = coreSystemCreator());
    ~StereoDepthProvider() override;
    StereoDepthProvider(const StereoDepthProvider&) = delete;
    StereoDepthProvider& operator=(const StereoDepthProvider&) = delete;

    TrackingRequirements getDependencies() const override;
    TrackingRequirements getSupportedTrackingTypes(const Timestamp& timestamp,
                                                   const TrackingParameters* parameters) override;
    // Reads the stereo image of the tracking data; the camera image and texture are not used.
    void provideTrackingData(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                             const TrackingParameters& parameters) override;
    // The parameters are not read.
    bool isExtractedDepthAvailable(const Params& params) const;

private:
    void tryInitializeDepthSystem(const Params& params);
    void provideSync(const Params& params, const cv::Mat& rgb);
    void provideAsync(const Params& params, const cv::Mat& rgb);
    void publish(TrackingData& data, const TrackingParameters& parameters, bool single);

    ExtractorCreator creator_;
    std::shared_ptr<PellinCV::DepthFrameData> depthFrameData_;
    std::future<std::shared_ptr<PellinCV::DepthFrameData>> pendingResult_;
    std::shared_ptr<IDepthExtractor> coreSystem_;
    std::shared_ptr<bool> alive_;
    const void* thumbnailOf_ = nullptr;  // the colour buffer `thumbnail_` was made from
    cv::Mat thumbnail_;
};

}  // namespace BV::Tracking::Depth::Stereo
