/*
 * Runs the segmentation network on an image and derives raw masks from its scores. Segment and
 * SegmentWithPreviousMasks normalise the image and pass it to RunNetworkPrediction, which pads it,
 * predicts, and stores the scores and the best class per pixel. GetMaskWithoutPostprocessing later
 * builds a label's mask from one of the two: the scores for a soft mask, the class map for a hard
 * one. Both are replaced under the mutex, so a reader holding it sees scores and classes of the
 * same run.
 */
#include <opencv2/imgproc.hpp>
#include <span>
#include <stdexcept>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Segmentation/RecycledImages.h"
#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"

namespace OE::Segmentation {

using namespace SegmentationConstants;

// Computes (pixel - mean) * scale into networkInputImage, leaving the input alone: a pixel of 128
// with mean 104 and scale 0.5 becomes 12. The conversion to float comes first, as values below the
// mean turn negative.
void System::Impl::PreprocessNetworkInput(const cv::Mat& image) {
    image.convertTo(networkInputImage, CV_MAKETYPE(CV_32F, image.channels()), 1.0, 0.0);
    // Subtracting a zero mean changes no value; the call would convert the mean on the heap.
    if (imageMean != cv::Scalar::all(0))
        cv::subtract(networkInputImage, imageMean, networkInputImage);
    networkInputImage *= imageScale;
}

void System::Impl::RunNetworkPrediction(const cv::Mat& input) {
    // Fills up the right and bottom sides to the network's size by mirroring. The input must not
    // be larger than that size, since a negative border makes OpenCV throw.
    cv::copyMakeBorder(input, paddedNetworkInput, 0, networkInputSize.second - input.rows, 0,
                       networkInputSize.first - input.cols, cv::BORDER_REFLECT_101);
    ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap(
        ZavaVid::TensorShape{paddedNetworkInput.cols, paddedNetworkInput.rows, paddedNetworkInput.channels(), 1},
        ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, paddedNetworkInput.data);
    ZavaVid::TensorMap outputs = network->Predict(tensor, true);

    // Taken only after the prediction, so readers can keep using the last result while the network
    // runs.
    std::lock_guard guard(mutex);
    const auto found = outputs.find(outputName);
    // Thrown before any member is changed, so the previous scores and class map stay usable.
    if (found == outputs.end())
        throw std::out_of_range("unordered_map::at: key not found");
    ZavaVid::Tensor converted =
        ZavaVid::Tensor::ConvertToFormat(found->second, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC});
    const ZavaVid::TensorShape& shape = converted.GetShape();
    const cv::Mat whole(shape.height, shape.width, CV_MAKETYPE(CV_32F, shape.channels), converted.GetData());
    // Cut first: a region outside the output throws before the kept view loses the tensor it shows.
    const cv::Mat cut = whole(cv::Rect(cropPoint.x, cropPoint.y, input.cols, input.rows));
    // A view, not a copy: outputTensor owns the storage until the next prediction replaces both.
    outputTensor = converted;
    networkOutput = cut;

    if (labelMap.empty() || labelMap.size() != networkOutput.size())
        labelMap.create(networkOutput.rows, networkOutput.cols, CV_8UC1);
    const int channels = networkOutput.channels();
    for (int i = 0; i < networkOutput.rows; ++i) {
        const float* scores = networkOutput.ptr<float>(i);
        unsigned char* labels = labelMap.ptr<unsigned char>(i);
        for (int j = 0; j < networkOutput.cols; ++j, scores += channels) {
            // Picks the channel with the highest score; on a tie the lowest index wins, so scores
            // of 0.2, 0.5 and 0.5 give class 1. The index is stored in one byte, which limits
            // classes to 0 to 255.
            int best = 0;
            for (int c = 1; c < channels; ++c)
                if (scores[c] > scores[best])
                    best = c;
            labels[j] = static_cast<unsigned char>(best);
        }
    }
}

void System::Impl::SegmentWithPreviousMasks(const cv::Mat& image, const cv::Mat& masks) {
    PreprocessNetworkInput(image);
    cv::Mat converted;
    // Masks of 0 to 255 become 0 to 1; the image's mean and scale are not applied to them.
    masks.convertTo(converted, CV_MAKETYPE(CV_32F, masks.channels()), 1.0 / 255.0);
    const int total = networkInputImage.channels() + converted.channels();
    // cv::mixChannels does not allocate its destination, so it must have the right size and type
    // beforehand.
    if (networkInputWithMasks.channels() != total || networkInputWithMasks.size() != networkInputImage.size())
        networkInputWithMasks.create(networkInputImage.size(), CV_MAKETYPE(CV_32F, total));
    std::vector<int> pairs;
    // Channel c of the sources, counted on through both images, goes to channel c of the output:
    // with 3 image and 2 mask channels, 0 to 2 come from the image and 3 and 4 from the masks.
    for (int c = 0; c < total; ++c) {
        pairs.push_back(c);
        pairs.push_back(c);
    }
    const cv::Mat sources[] = {networkInputImage, converted};
    cv::mixChannels(sources, 2, &networkInputWithMasks, 1, pairs.data(), static_cast<size_t>(total));
    RunNetworkPrediction(networkInputWithMasks);
}

void System::Impl::Segment(const cv::Mat& image) {
    PreprocessNetworkInput(image);
    RunNetworkPrediction(networkInputImage);
}

int System::Impl::LabelStringToLabelIndex(const std::string& label) const {
    const auto found = labelStringToIndex.find(label);
    if (found != labelStringToIndex.end())
        return found->second;
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, SOURCE, "LabelStringToLabelIndex", __LINE__,
                    formatToString("Invalid maskLabel.\n"));
    return -1;
}

// Makes a new image at each call, so the caller may write into it. It takes no lock itself, which
// lets callers use it while they hold the mutex.
cv::Mat System::Impl::ZeroStoredMask() const {
    const Size size = globalParams.guidedFilterUsed ? resizedSize : systemInputSize;
    return newRecycledZeros(cv::Size(size.first, size.second), CV_8UC1);
}

cv::Mat System::Impl::GetMaskWithoutPostprocessing(const std::string& label) {
    bool soft = false;
    {
        std::lock_guard guard(mutex);
        const auto found = maskParams.find(label);
        if (found == maskParams.end() || networkOutput.empty())
            return ZeroStoredMask();
        soft = found->second.softMaskEnabled;
    }
    // The label's channels, viewed where they are stored (a copy would allocate).
    int single = 0;
    // The span looks at `single`, so the values assigned to it below are seen through the span
    // too.
    std::span<const int> channels(&single, 1);
    bool invert = false;
    // An inverse label names the channel it is the opposite of; its mask is built from that
    // channel and flipped at the end. Inverse labels are looked up first, then combined ones, then
    // plain ones.
    if (const auto inverse = inverseLabels.find(label); inverse != inverseLabels.end()) {
        single = inverse->second;
        invert = true;
    } else if (const auto combined = combinedLabels.find(label); combined != combinedLabels.end()) {
        channels = combined->second;
    } else {
        single = LabelStringToLabelIndex(label);
        if (single < 0)
            return ZeroStoredMask();
    }

    cv::Mat mask;
    if (soft) {
        {
            // The weights and the sum are kept between runs, used under the mutex
            // (the worker and the caller's thread both read masks).
            std::lock_guard guard(mutex);
            const int count = networkOutput.channels();
            softWeights.create(1, count, CV_32F);
            // create keeps the old values when the size is unchanged, so the weights of the
            // previous label must be cleared.
            softWeights = cv::Scalar::all(0);
            for (int c : channels) {
                if (c < 0 || c >= count)
                    return ZeroStoredMask();
                softWeights.at<float>(0, c) = 1.0f;
            }
            // Adds up the chosen channels per pixel: scores of 0.25 and 0.5 sum to 0.75, stored as
            // 191. Sums above 1 saturate at 255.
            cv::transform(networkOutput, softSum, softWeights);
            softSum.convertTo(mask, CV_8U, 255.0);
        }
        if (invert)
            cv::subtract(cv::Scalar(255), mask, mask);
    } else {
        std::lock_guard guard(mutex);
        for (int c : channels) {
            // Declared inside the loop on purpose: `mask` shares the first result, and a reused
            // image would overwrite it at the next comparison.
            cv::Mat equal;
            cv::compare(labelMap, cv::Scalar(c), equal, cv::CMP_EQ);
            if (mask.empty())
                mask = equal;
            else
                cv::bitwise_or(mask, equal, mask);
        }
        // Reached with an empty mask when a combined label lists no channels; the result is then
        // black.
        if (mask.empty())
            mask = cv::Mat::zeros(labelMap.size(), CV_8UC1);
        if (invert)
            cv::bitwise_not(mask, mask);
    }
    return mask;
}

}  // namespace OE::Segmentation
