/*
 * Measures how far an object is by finding its box in both halves of a stereo image and turning
 * the smoothed shift into a distance. The matcher and smoother of each object id live on between
 * frames. Estimates for a frame must therefore all be made before endFrame, which drops the ids
 * that were not asked for.
 */
#include "Src/Tracking/ObjectTracking/ObjectDepthEstimator.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Tracking::ObjectTracking {

// With a weight of 0.7, a first disparity of 10 gives an average of 3, and 3 / (1 - 0.7) = 10.
// Adding 20 gives 8.1 / (1 - 0.49), about 15.9. The count is raised first, so the divisor is never
// zero.
float DisparitySmoother::add(float disparity) {
    ++count_;
    average_ = (average_ - disparity) * ObjectDepthConstants::FILTER_ALPHA + disparity;
    const auto correction = static_cast<float>(
        1.0 - std::pow(static_cast<double>(ObjectDepthConstants::FILTER_ALPHA), static_cast<double>(count_)));
    return average_ / correction;
}

namespace {
cv::Mat greyHalf(const ImageBase& stereo, int x, int width, ImageConvertorBase& convertor, RectTransform transform) {
    // A view into the stereo image's own pixels, hence the deallocator that does nothing; the
    // stereo image must outlive it.
    const ImageBase half(stereo, x, 0, width, stereo.height, true,
                         ImageBase::Deallocator(&ImageBase::doNothingDeallocator));
    auto converted = convertor.convertImage(half, transform, ImageSize{half.width, half.height});
    cv::Mat grey;
    cv::cvtColor(OpenCVUtils::OpenCVMatFromImage(converted.get(), false), grey, cv::COLOR_RGBA2GRAY);
    return grey;
}
}  // namespace

std::optional<float> ObjectDepthEstimator::estimate(const TrackingData& data, ImageConvertorBase& convertor, int id,
                                                    const cv::Rect_<float>& box) {
    const auto& stereo = data.imageTrackingData.stereoImage;
    const auto& config = data.imageProcessingConfig;
    if (!stereo || !stereo->hasData() || stereo->width < 2 || !config || config->imageCameras.size() < 2 ||
        !config->imageCameras[0] || !config->imageCameras[1] || config->inputSize.width <= 0 ||
        config->inputSize.height <= 0)
        return std::nullopt;
    const float focal = data.cameraInfo.fx();
    const glm::vec3 baseline =
        glm::vec3(config->imageCameras[1]->pose()[3]) - glm::vec3(config->imageCameras[0]->pose()[3]);
    // Written as a negation so that a NaN focal length is turned away too.
    if (!(focal > 0.0f))
        return std::nullopt;

    const RectTransform transform = data.cameraInfo.inputTransform();
    const int halfWidth = stereo->width / 2;
    const cv::Mat left = greyHalf(*stereo, 0, halfWidth, convertor, transform);
    // The right half takes the spare column of an odd width: 1281 splits into 640 and 641, and the
    // size check below then gives no distance.
    const cv::Mat right = greyHalf(*stereo, halfWidth, stereo->width - halfWidth, convertor, transform);
    if (left.size() != right.size())
        return std::nullopt;
    const float a = static_cast<float>(config->inputSize.width);
    const float b = static_cast<float>(config->inputSize.height);
    // Centres the input's width within the half image. With a half of 800 and an input of 640 the
    // offset is 80, so a box at x = 0.25 starts at column 240.
    const float offset = static_cast<float>((right.cols - config->inputSize.width) / 2);
    const cv::Rect rect(static_cast<int>(box.x * a + offset), static_cast<int>(box.y * b),
                        static_cast<int>(box.width * a), static_cast<int>(box.height * b));
    PerObject& object = objects_[id];
    // Marked before matching, so an object whose match fails in this frame keeps its matcher and
    // average.
    object.seen = true;
    const DisparityEstimationResult result = object.estimator(right, left, rect);
    // Unusable matches stop here and never enter the average.
    if (result.clamped || !(result.disparity > 0.0f))
        return std::nullopt;
    const float disparity = object.smoother.add(result.disparity);
    if (!(disparity > 0.0f))
        return std::nullopt;
    return focal * glm::length(baseline) / disparity;
}

// Clearing the mark on the survivors means each object must be estimated again before the next
// call to stay.
void ObjectDepthEstimator::endFrame() {
    for (auto entry = objects_.begin(); entry != objects_.end();) {
        if (!entry->second.seen) {
            entry = objects_.erase(entry);
            continue;
        }
        entry->second.seen = false;
        ++entry;
    }
}

}  // namespace BV::Tracking::ObjectTracking
