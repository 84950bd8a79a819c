/*
 * Gives each face outline in a picture one facial expression by running a neural network on an
 * aligned crop of the face. A task enters through classifyTask, and classify then takes each face
 * through the overlap test, prepareInput and classifyFace before storing the result at the face's
 * index. The network, aligner, crop and labels must have been set up first, and modelMutex guards
 * them for the whole frame. The result list has its own mutex, held only briefly, so readers need
 * not wait for the network.
 */
#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

#include "src/OE/FacialExpression/internal/FacialExpressionSystemImpl.h"
#include "src/OE/NeuralEffect/AlignerParameters.h"
#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"
#include "src/ZavaVid/ZavaVid.h"

namespace OE::FacialExpression {

namespace {

using ConversionTable = std::map<int, std::map<int, int>>;

// Source channel count to target channel count to the colour conversion
// (3 and 4 channels are RGB and RGBA).
const ConversionTable& channelConversions() {
    // The table is filled once and only read afterwards, so callers on several threads can share
    // the reference without a lock.
    static std::once_flag once;
    static ConversionTable table;
    std::call_once(once, [] {
        table = {{1, {{3, cv::COLOR_GRAY2RGB}, {4, cv::COLOR_GRAY2RGBA}}},
                 {3, {{1, cv::COLOR_RGB2GRAY}, {4, cv::COLOR_RGB2RGBA}}},
                 {4, {{1, cv::COLOR_RGBA2GRAY}, {3, cv::COLOR_RGBA2RGB}}}};
    });
    return table;
}

// Matches what prepareInput returns: 32-bit floats with the channels of a pixel stored side by
// side.
const ZavaVid::TensorFormat INPUT_FORMAT{ZavaVid::Float32, ZavaVid::NHWC};

}  // namespace

bool System::Impl::classifyTask(const std::weak_ptr<Impl>& weakSelf, const InputData& input) {
    // The shared pointer keeps the object alive until classify returns, even if its owner lets go
    // meanwhile. Exceptions are not caught here, so they reach the caller or, for a queued task,
    // the future.
    const std::shared_ptr<Impl> self = weakSelf.lock();
    if (!self)
        return false;
    self->classify(input);
    return true;
}

void System::Impl::classify(const InputData& input) {
    const cv::Rect imageRect(0, 0, input.image.cols, input.image.rows);
    const std::size_t faceCount = input.facePoints.size();
    {
        std::lock_guard modelLock(modelMutex);
        for (std::size_t i = 0; i < faceCount; ++i) {
            const std::vector<cv::Point>& points = input.facePoints[i];
            // A face without points gets an empty rectangle, whose zero area counts as outside, so
            // it stays None and never reaches the aligner.
            const cv::Rect faceRect = points.empty() ? cv::Rect() : cv::boundingRect(points);
            FacialExpressionType type = FacialExpressionType::None;
            if (!isFaceOutsideOfImage(imageRect, faceRect)) {
                cv::Mat crop = prepareInput(input.image, points);
                type = classifyFace(crop);
            }
            std::lock_guard resultsLock(resultsMutex);
            // restart() can clear the list between two faces, so the size is checked under the
            // lock before indexing.
            if (facialExpressions.size() > i)
                facialExpressions[i] = type;
            else
                facialExpressions.push_back(type);
        }
    }
    std::lock_guard resultsLock(resultsMutex);
    // Drops entries left from a frame with more faces: after three faces, a frame with one keeps
    // only the first.
    facialExpressions.resize(faceCount, FacialExpressionType::None);
}

// Compares the visible share of the face box with the minimum. A 100 x 100 box at x = -50,
// otherwise inside, has 5000 / 10000 = 0.5 visible: outside for a minimum of 0.6, accepted for
// 0.5. With a minimum of 0, even a non-empty box wholly off the picture is accepted, and
// prepareInput has to cope with it.
bool System::Impl::isFaceOutsideOfImage(const cv::Rect& imageRect, const cv::Rect& faceRect) const {
    const std::int32_t area = faceRect.width * faceRect.height;
    if (area == 0)
        return true;
    const std::int32_t width =
        std::min(faceRect.x + faceRect.width, imageRect.x + imageRect.width) - std::max(faceRect.x, imageRect.x);
    const std::int32_t height =
        std::min(faceRect.y + faceRect.height, imageRect.y + imageRect.height) - std::max(faceRect.y, imageRect.y);
    // Both sides are tested because two negative overlaps would multiply to a positive area.
    const std::int32_t inside = width >= 1 && height >= 1 ? width * height : 0;
    const float ratio = static_cast<float>(inside) / static_cast<float>(area);
    return minFaceInImageRatio > ratio;
}

cv::Mat System::Impl::prepareInput(const cv::Mat& image, const std::vector<cv::Point>& points) const {
    cv::Mat aligned;
    if (!aligner->forwardAlign(image, points, aligned)) {
        // The face square lies wholly outside the picture: all of it is the
        // aligner's padding.
        const int side = aligner->alignerParameters->targetSize;
        aligned = cv::Mat(side, side, image.type(), cv::Scalar::all(128));
    }
    // Grey conversion comes before channel matching, so an RGB picture for a three-channel network
    // becomes grey first and is then spread over three equal channels.
    if (isInputGrayscale) {
        if (aligned.channels() == 3)
            cv::cvtColor(aligned, aligned, cv::COLOR_RGB2GRAY);
        else if (aligned.channels() == 4)
            cv::cvtColor(aligned, aligned, cv::COLOR_RGBA2GRAY);
    }
    const int channels = aligned.channels();
    if (channels != inputChannelCount) {
        const ConversionTable& table = channelConversions();
        const auto from = table.find(channels);
        if (from == table.end())
            throw std::runtime_error("Unexpected coversion from " + std::to_string(channels) + " channels");
        const auto to = from->second.find(inputChannelCount);
        if (to == from->second.end())
            throw std::runtime_error("Unexpected coversion to " + std::to_string(inputChannelCount) + " channels");
        cv::cvtColor(aligned, aligned, to->second);
    }
    // Margins that leave the aligned square would read outside it.
    if ((inputCrop & cv::Rect(0, 0, aligned.cols, aligned.rows)) != inputCrop || inputCrop.empty())
        throw std::runtime_error("[VaroRA::FacialExpression] the input crop lies outside the aligned face");
    // Converting into a new matrix gives rows without gaps, unlike the view into the aligned
    // square; classifyFace passes on only the data pointer and no row step.
    cv::Mat crop;
    aligned(inputCrop).convertTo(crop, CV_32F, 1.0, 0.0);
    return crop;
}

FacialExpressionType System::Impl::classifyFace(cv::Mat& crop) {
    const ZavaVid::TensorShape shape{crop.cols, crop.rows, crop.channels(), 1};
    ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap(shape, INPUT_FORMAT, crop.data);
    ZavaVid::TensorMap outputs = network->Predict(tensor, true);
    // setUp refuses an empty output list, so at(0) is valid; only the first named output is used.
    const auto found = outputs.find(modelParams.m_modelOutputs.at(0).name);
    // The standard library's own text differs between implementations.
    if (found == outputs.end())
        throw std::out_of_range("unordered_map::at: key not found");
    ZavaVid::Tensor output = found->second;
    if (output.GetFormat().dataType != ZavaVid::Float32)
        output = ZavaVid::Tensor::ConvertToFormat(output, {ZavaVid::Float32, output.GetFormat().layout});
    const ZavaVid::TensorShape& outShape = output.GetShape();
    const std::size_t count = static_cast<std::size_t>(outShape.width) * static_cast<std::size_t>(outShape.height) *
                              static_cast<std::size_t>(outShape.channels) * static_cast<std::size_t>(outShape.batch);
    // An empty output matched by an empty label list has no value to pick.
    if (count != labels.size() || count == 0)
        throw std::runtime_error("Got " + std::to_string(count) + " outputs, while there are " +
                                 std::to_string(labels.size()) + " labels");
    // Value k belongs to labels[k] by position, which works because setUp sorted the labels by
    // index.
    const auto* values = reinterpret_cast<const float*>(output.GetData());
    std::size_t best = 0;
    // The first of equal values wins: {0.2, 0.5, 0.5} picks entry 1. If its threshold is 0.6 the
    // face is Neutral, and no runner-up is tried against its own threshold.
    for (std::size_t k = 1; k < count; ++k)
        if (values[k] > values[best])
            best = k;
    // A NaN fails the comparison too and reads as neutral.
    if (values[best] >= labels[best].threshold)
        return labels[best].facialExpressionType;
    return FacialExpressionType::Neutral;
}

}  // namespace OE::FacialExpression
