#pragma once
// Depth from a neural network run on a small copy of the camera image: the
// network input keeps the frame's aspect with a short side of 144 pixels and
// a long side that is a multiple of 16. A frame without a new result
// republishes the previous one.

#include "Src/Common/Geometry/Size.h"
#include "Src/Tracking/TrackerImageRecords.h"

#include <functional>
#include <memory>
#include <string>

namespace OE {
class FileFactory;
}

namespace BV {
class ImageConvertorBase;
class ImageBase;
class ImageObjC;
class TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Tracking::Depth {

// The neural depth system as the provider drives it.
class IDepthModel {
public:
    virtual ~IDepthModel() = default;
    virtual void init(const std::shared_ptr<OE::FileFactory>& files) = 0;
    virtual void update(const cv::Mat& rgb, double timestamp) = 0;
    // Shares the model's buffer; the same buffer until a new result replaces it.
    virtual cv::Mat depthMap() const = 0;
};
using DepthModelCreator = std::function<std::unique_ptr<IDepthModel>(bool asynchronous)>;
// The vision core's depth system with the engine's cache directory.
DepthModelCreator visionDepthModelCreator();

class ModelProvider {
public:
    explicit ModelProvider(DepthModelCreator creator = visionDepthModelCreator());
    ~ModelProvider();

    // The texture is not read; without an image or data nothing happens.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters);
    // The network input of the frame: RGB, turned as the camera info says.
    cv::Mat getFrameForProcessing(const ImageObjC& image, const TrackingData& data);
    // (n x 144) for a landscape image, (144 x n) otherwise; swapped for an odd number of quarter turns.
    static Size<int> networkInputSize(int width, int height, bool quarterTurned);

private:
    DepthModelCreator creator_;
    std::string currentModelPath_;
    int lastColorSpace_ = -1;
    std::unique_ptr<IDepthModel> depthSystem_;
    std::shared_ptr<ImageConvertorBase> imageConvertor_;
    std::shared_ptr<const ImageBase> converted_;
    TrackerData::DepthFrame frame_;
};

}  // namespace BV::Tracking::Depth
