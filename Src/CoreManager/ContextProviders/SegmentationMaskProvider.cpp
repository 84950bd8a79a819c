/*
 * Manages the masks of one segmentation system, with its options, last results and published
 * images. Registering a label creates its options and a resource name; updateMasksMap later stores
 * a frame's masks and publishes the ones whose labels have a name. The point test and the centroid
 * share one binarize threshold per label, so they agree on what belongs to the mask. The supported
 * labels come from the model configuration, which is loaded on request and then kept.
 */
#include "Src/CoreManager/ContextProviders/SegmentationMaskProvider.h"

#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>
#include <exception>

#include "Src/Common/Log.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "Src/CoreManager/ContextProviders/internal/SegmentationMaskProviderImpl.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "src/OE/Segmentation/ModelConfig.h"

namespace BV {

// ----- the private part -----

void SegmentationMaskProviderImpl::updateMasksMap(const std::map<std::string, MaskData>& newMasks) {
    // The whole map is replaced, so a label missing from the new masks is no longer ready, while
    // its published image stays as it was.
    masks = newMasks;
    for (const auto& [label, data] : masks)
        if (auto name = resourceNames.find(label); name != resourceNames.end())
            ResourceManager::Instance()->updateImageMap(name->second, data.image);
}

// Looks the label up without operator[], so asking about an unknown one does not create options
// for it; the default threshold is used instead.
double SegmentationMaskProviderImpl::binarizeThreshold(const std::string& label) const {
    auto found = parameters.maskParameters.find(label);
    return found != parameters.maskParameters.end() ? found->second.binarizeThreshold
                                                    : Tracking::Segmentation::MaskParameters{}.binarizeThreshold;
}

std::vector<glm::ivec2> SegmentationMaskProviderImpl::getLargestContour(const std::string& label) const {
    auto found = masks.find(label);
    if (found == masks.end() || !found->second.image || found->second.image->width <= 0 ||
        found->second.image->height <= 0)
        return {};
    // Thresholding writes in place, so it works on a clone and the stored mask's pixels stay
    // intact.
    cv::Mat working = OpenCVUtils::OpenCVMatFromImage(found->second.image.get(), false).clone();
    cv::threshold(working, working, binarizeThreshold(label), 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    // Only outer borders are traced, so holes count as filled, and straight runs keep just their
    // end points, which leaves the area unchanged.
    cv::findContours(working, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const std::vector<cv::Point>* largest = nullptr;
    // A single pixel or a thin line has a contour area of 0; starting at -1 lets it still be
    // chosen.
    double largestArea = -1.0;
    for (const auto& contour : contours) {
        const double area = cv::contourArea(contour);
        if (area > largestArea) {  // ties keep the first
            largestArea = area;
            largest = &contour;
        }
    }
    std::vector<glm::ivec2> points;
    if (largest)
        for (const cv::Point& p : *largest)
            points.emplace_back(p.x, p.y);
    return points;
}

const std::set<std::string>& SegmentationMaskProviderImpl::getSupportedMaskLabels() const {
    static const std::set<std::string> NONE;
    if (!modelConfig) {
        const std::string& path = parameters.configPath;
        // "models/sky/config.json" splits into folder "models/sky" and name "config.json". A path
        // without a separator serves as both.
        const std::size_t cut = path.find_last_of("/\\");
        const std::string folder = cut == std::string::npos ? path : path.substr(0, cut);
        std::string name = path;
        while (!name.empty() && name.back() == '/')
            name.pop_back();
        if (const std::size_t last = name.find_last_of("/\\"); last != std::string::npos)
            name = name.substr(last + 1);
        OE::Segmentation::ModelConfigLoader loader(std::make_shared<ResourceFileFactory>(folder), name);
        // A configuration value of the wrong JSON kind throws; the model then
        // offers no labels.
        try {
            modelConfig = loader.Load();
        } catch (const std::exception& error) {
            BV_LOG_ERROR("Segmentation model configuration %s is invalid: %s\n", path.c_str(), error.what());
            modelConfig.reset();
        }
    }
    return modelConfig ? modelConfig->supportedLabelNames : NONE;
}

// ----- the handle -----

SegmentationMaskProvider::SegmentationMaskProvider(std::unique_ptr<SegmentationMaskProviderImpl> impl)
    : impl_(std::move(impl)) {}

SegmentationMaskProvider::~SegmentationMaskProvider() = default;

SegmentationMaskProvider::SystemParameters& SegmentationMaskProvider::system() { return impl_->parameters; }

void SegmentationMaskProvider::registerMask(const std::string& label) {
    system().maskParameters[label] = MaskParams{};
    // A label that is already registered keeps its resource name, so textures using that name stay
    // valid.
    if (impl_->isMaskRegistered(label))
        return;
    const Size<int> size = Tracking::Segmentation::TrackerData::getSegmentedImageSize();
    auto blank = std::make_shared<ImageObjC>(size.width, size.height, ColorSpace::Grayscale, true);
    ResourceManager* resources = ResourceManager::Instance();
    std::string name = resources->generateMapName();
    // The blank image gives the name something to show before the first mask arrives. This comes
    // before the name is moved into the map.
    resources->updateImageMap(name, blank);
    impl_->resourceNames[label] = std::move(name);
}

void SegmentationMaskProvider::unregisterMask(const std::string& label) {
    system().maskParameters.erase(label);
    impl_->masks.erase(label);
    impl_->resourceNames.erase(label);
}

bool SegmentationMaskProvider::isMaskRegistered(const std::string& label) const {
    return impl_->isMaskRegistered(label);
}

std::string SegmentationMaskProvider::getResourceName(const std::string& label) const {
    const auto found = impl_->resourceNames.find(label);
    return found != impl_->resourceNames.end() ? found->second : std::string();
}

bool SegmentationMaskProvider::isSystemAvailable() const { return impl_->isSystemAvailable(); }

const std::set<std::string>& SegmentationMaskProvider::getSupportedMaskLabels() const {
    return impl_->getSupportedMaskLabels();
}

bool SegmentationMaskProvider::isMaskReady(const std::string& label) const {
    auto found = impl_->masks.find(label);
    return found != impl_->masks.end() && found->second.image;
}

float SegmentationMaskProvider::getMaskPercentage(const std::string& label) const {
    auto found = impl_->masks.find(label);
    return found != impl_->masks.end() ? found->second.maskPercentage : 0.0f;
}

std::shared_ptr<ImageObjC> SegmentationMaskProvider::getMaskImage(const std::string& label) const {
    auto found = impl_->masks.find(label);
    return found != impl_->masks.end() ? found->second.image : nullptr;
}

bool SegmentationMaskProvider::isPointInMask(const std::string& label, const glm::vec3& point) const {
    if (point.x <= 0 || point.y <= 0 || point.z <= 0 || point.z > 1)
        return false;
    auto found = impl_->masks.find(label);
    if (found == impl_->masks.end() || !found->second.image)
        return false;
    const ImageObjC& mask = *found->second.image;
    if (mask.width <= 0 || mask.height <= 0 || !mask.data)
        return false;
    // With a mask 80 high and 100 wide at 128 bytes per row, the point (0.5, 0.25) gives row 20,
    // column 50 and byte 20 * 128 + 50 = 2610. The stride is used because it can exceed the width.
    const auto row = static_cast<long long>(static_cast<double>(mask.height) * point.y);
    const auto column = static_cast<long long>(static_cast<double>(mask.width) * point.x);
    // A coordinate of exactly 1 lands one past the last row or column and is refused here.
    if (row >= mask.height || column >= mask.width)
        return false;
    const std::uint8_t value = mask.data[row * static_cast<long long>(mask.bytesPerRow) + column];
    return static_cast<double>(value) > impl_->binarizeThreshold(label);
}

glm::vec2 SegmentationMaskProvider::getCentroid(const std::string& label) const {
    const std::vector<glm::ivec2> contour = impl_->getLargestContour(label);
    if (contour.empty())
        return {-1.0f, -1.0f};
    std::vector<cv::Point> points;
    for (const glm::ivec2& p : contour)
        points.emplace_back(p.x, p.y);
    const cv::Moments moments = cv::moments(points, false);
    // A contour without area has no centroid, and the divisions below would be by zero.
    if (std::abs(moments.m00) < FLT_EPSILON)
        return {-1.0f, -1.0f};
    // at() finds its entry because a non-empty contour comes only from a stored mask with an
    // image.
    const ImageObjC& mask = *impl_->masks.at(label).image;
    // m10 / m00 is the centre in pixels: a square from 10 to 30 gives 20, which is 0.25 in a mask
    // 80 wide.
    return {static_cast<float>(moments.m10 / (mask.width * moments.m00)),
            static_cast<float>(moments.m01 / (mask.height * moments.m00))};
}

}  // namespace BV
