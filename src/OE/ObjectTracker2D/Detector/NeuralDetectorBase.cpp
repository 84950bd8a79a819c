/*
 * Turns a camera frame into labelled boxes in frame-relative coordinates. Setup fixes the input
 * size, the anchors and the network once. After that, Detect runs Preprocess, the prediction and
 * the virtual Postprocess for each frame. PostprocessParameters carries the crop or padding from
 * Preprocess to Postprocess, which needs it to undo the mapping. Anchors, heads and network values
 * are matched purely by position, so their order has to agree everywhere. The results, the
 * detection region and the id counter are plain members without a lock, so an instance handles one
 * Detect at a time.
 */
#include "src/OE/ObjectTracker2D/Detector/NeuralDetectorBase.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <random>
#include <stdexcept>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Core/BoxGeometry.h"
#include "src/OE/ObjectTracker2D/Core/Errors.h"
#include "src/OE/ObjectTracker2D/Random/SharedRandomEngine.h"

namespace OE::ObjectTracker2D {

namespace {
constexpr float MIN_BOX_SIDE = 0.00001f;
constexpr float UNIT_ASPECT_TOLERANCE = 0.00001f;
// Past this a logit's sigmoid is 0 or 1 in float; clamping keeps exp finite.
constexpr float SIGMOID_LOGIT_LIMIT = 80.0f;
}  // namespace

NeuralDetectorBase::NeuralDetectorBase() = default;

bool NeuralDetectorBase::Setup(const std::shared_ptr<FileFactory>& files,
                               std::shared_ptr<IDetectorSetupParameters> params) {
    if (!params) {
        OT2D_LOG(LogLevel::ERROR, "[DetectorBase/Setup] Parameters aren't initialized!");
        return false;
    }
    auto neural = std::dynamic_pointer_cast<NeuralDetectorSetupParameters>(params);
    if (!neural) {
        OT2D_LOG(LogLevel::ERROR, "[DetectorBase/Setup] Parameters aren't initialized! Wrong type of parameters");
        return false;
    }
    config = std::dynamic_pointer_cast<NeuralBasedDetectorConfig>(neural->config);
    modelConverter = neural->modelConverter;
    if (!config) {
        OT2D_LOG(LogLevel::ERROR, "[DetectorBase/Setup] config == nullptr");
        return false;
    }
    if (network) {
        OT2D_LOG(LogLevel::ERROR, "[DetectorBase/Setup] Model already setup.");
        return false;
    }
    if (!files) {
        OT2D_LOG(LogLevel::ERROR, "[DetectorBase/Setup] file factory == nullptr");
        return false;
    }
    // The order from here on matters: the input size is computed from frameSize, the anchors from
    // the input size, and RequiredOutputs multiplies by the anchor counts. Checking the outputs
    // before the anchors exist would demand zero values of every head.
    frameSize = {neural->frameWidth, neural->frameHeight};
    inputSize = computeDetectorInputSize();
    config->checkFrameSize = neural->checkFrameSize;
    config->runAsync = neural->runAsync;
    PrecalculateAnchors(inputSize.width, inputSize.height);
    SetupNetwork(files);
    if (!network)
        return false;
    if (!CheckNetworkOutputs(*network, inputSize.width, inputSize.height, RequiredOutputs(), "DetectorBase/Setup")) {
        // Dropping the network makes a later Detect throw instead of reading outputs that are too
        // small, and lets Setup be called again, since a held network counts as already set up.
        network.reset();
        return false;
    }
    return true;
}

void NeuralDetectorBase::SetupNetwork(const std::shared_ptr<FileFactory>& files) {
    NetworkRequest request;
    request.modelFile = config->modelFile;
    request.inputName = config->netInputName;
    request.inputWidth = inputSize.width;
    request.inputHeight = inputSize.height;
    request.outputNames = config->outputNames;
    request.backends = config->backends;
    request.options = MakeNetworkOptions(config->inferenceMean, config->inferenceScale, config->coreMLMode);
    // The logic's converter is synchronous: nothing arrives after this call.
    network = LoadNetwork(*files, request, modelConverter, nullptr, "DetectorBase/Setup");
}

std::size_t NeuralDetectorBase::AnchorCount(std::size_t head) const {
    // A head without anchors counts as zero, so the set-up check then asks nothing of its outputs;
    // Postprocess is where differing numbers of heads and anchor sets raise an error.
    return head < anchors.size() ? anchors[head].anchors.size() : 0;
}

std::size_t NeuralDetectorBase::ScoresPerAnchor() const {
    const std::size_t labels = config->labels.size();
    // Softmax scores carry an extra class at index 0 for "no object", which sigmoid scores lack.
    // With two labels an anchor has 2 values under Sigmoid and 3 otherwise.
    return config->scoreActivation == NeuralBasedDetectorConfig::Sigmoid ? labels : labels + 1;
}

std::vector<OutputNeed> NeuralDetectorBase::RequiredOutputs() const {
    std::vector<OutputNeed> needs;
    const std::size_t scores = ScoresPerAnchor();
    const auto boxValues = static_cast<std::size_t>(config->boxValues);
    for (std::size_t i = 0; i < config->heads.size(); ++i) {
        // In each head pair the first name is the score output and the second the box output. With
        // 100 anchors, 3 scores and 4 box values, the two must hold at least 300 and 400 values.
        needs.push_back({config->heads[i].first, AnchorCount(i) * scores});
        needs.push_back({config->heads[i].second, AnchorCount(i) * boxValues});
    }
    return needs;
}

// Chooses between the configured size and a 2:1 input, whichever wastes less of its area on
// padding. Only Pad with the native aspect ratio enabled gets this choice; in other cases the
// configured size is returned as it is. Because it reads frameSize, that has to be set first.
cv::Size NeuralDetectorBase::computeDetectorInputSize() {
    const int width = config->imageWidth;
    const int height = config->imageHeight;
    if (!(config->useNativeAspectRatio && config->cropType == IConfig::Pad))
        return {width, height};
    const int longSide = std::max(frameSize.width, frameSize.height);
    const int shortSide = std::min(frameSize.width, frameSize.height);
    float aspect = 1.0f;
    // Beyond 2:1 the wide input wins without a calculation. This test also catches a zero short
    // side, which would otherwise be a divisor below; if both sides are zero the aspect stays 1.
    if (longSide > 2 * shortSide) {
        aspect = 2.0f;
    } else if (shortSide > 0) {
        // p is the padded share of a square input and q that of a 2:1 input. For 1280x720, p is
        // 0.44 and q 0.11, so the aspect is 2; for 640x480, p is 0.25 and q 0.33, so it stays 1.
        // The switch comes at a side ratio of about 1.41.
        const float p = 1.0f - static_cast<float>(shortSide) / static_cast<float>(longSide);
        const float q = 1.0f - 0.5f * static_cast<float>(longSide) / static_cast<float>(shortSide);
        aspect = p > q ? 2.0f : 1.0f;
    }
    if (frameSize.height > frameSize.width)
        aspect = 1.0f / aspect;
    if (std::fabs(aspect - 1.0f) < UNIT_ASPECT_TOLERANCE)
        return {width, height};
    // The configured side along the frame's short side is kept and the other is derived from it.
    // With 224x224 configured, a landscape frame at aspect 2 gets 448x224, and a portrait one, at
    // aspect 0.5, gets 224x448.
    if (aspect < 1.0f)
        return {width, static_cast<int>(std::floor(static_cast<float>(width) / aspect + 0.5f))};
    return {static_cast<int>(std::floor(aspect * static_cast<float>(height) + 0.5f)), height};
}

// Lays out the anchors of each head row by row, cell by cell, with all shapes of a cell next to
// each other. Postprocess pairs anchor j with the j-th group of network values, so changing the
// nesting of these loops or the order of ratios and scales would attach values to the wrong
// anchors. Calling it again replaces the earlier anchors.
bool NeuralDetectorBase::PrecalculateAnchors(int width, int height) {
    anchors.clear();
    for (std::size_t i = 0; i < config->anchorAreas.size(); ++i) {
        // Heads without a configured stride get powers of two starting at 8: 8, 16, 32 and so on.
        const int stride = i < config->anchorStrides.size() ? config->anchorStrides[i] : 1 << (static_cast<int>(i) + 3);
        AnchorHead head;
        // The division rounds up so that a partly covered last row or column still gets cells. The
        // cell size is then the input divided by that count, not the stride: a height of 100 with
        // stride 8 gives 13 rows of about 7.69 pixels.
        head.rows = (height + stride - 1) / stride;
        head.cols = (width + stride - 1) / stride;
        const auto cellHeight = static_cast<float>(static_cast<double>(height) / head.rows);
        const auto cellWidth = static_cast<float>(static_cast<double>(width) / head.cols);
        std::vector<cv::Size2f> shapes;
        for (const float ratio : config->anchorRatios) {
            // The ratio is width to height, and the area is kept: area 1024 with ratio 4 gives
            // side 16, hence a shape 64 wide and 16 high. The scale then multiplies both sides. A
            // ratio of zero would divide by zero.
            const float side = std::sqrt(config->anchorAreas[i] / ratio);
            for (const float scale : config->anchorScales)
                shapes.emplace_back(scale * (ratio * side), scale * side);
        }
        // A head with its own count of anchors a cell takes the shapes in turn.
        if (i < config->anchorsPerCell.size() && !shapes.empty()) {
            // With three shapes and a count of 4, the cell gets shapes 0, 1, 2 and 0 again; a
            // count of 2 keeps only the first two.
            std::vector<cv::Size2f> counted;
            for (int n = 0; n < config->anchorsPerCell[i]; ++n)
                counted.push_back(shapes[static_cast<std::size_t>(n) % shapes.size()]);
            shapes = std::move(counted);
        }
        head.anchors.reserve(static_cast<std::size_t>(head.rows * head.cols) * shapes.size());
        for (int k = 0; k < head.rows * head.cols; ++k) {
            const float cx = (static_cast<float>(k % head.cols) + 0.5f) * cellWidth;
            const float cy = (static_cast<float>(k / head.cols) + 0.5f) * cellHeight;
            for (const cv::Size2f& shape : shapes) {
                const float left = cx - shape.width / 2, right = shape.width / 2 + cx;
                const float top = cy - shape.height / 2, bottom = shape.height / 2 + cy;
                head.anchors.emplace_back((left + right) * 0.5f, (top + bottom) * 0.5f, right - left, bottom - top);
            }
        }
        anchors.push_back(std::move(head));
    }
    return !anchors.empty();
}

cv::Rect_<float> NeuralDetectorBase::GetNormalizedDetectionRegion() {
    // Only a random crop leaves part of the frame unseen, and the region is that of the latest
    // Preprocess. Before Setup there is no config, and the whole frame is reported.
    if (config && config->cropType == IConfig::Random)
        return detectionRegion;
    return {0.0f, 0.0f, 1.0f, 1.0f};
}

// Returns the fitted image as three float channels and fills params with what Postprocess needs to
// map boxes back. Pixel values are not scaled here; mean and scale were handed to the network at
// set-up.
cv::Mat NeuralDetectorBase::Preprocess(const cv::Mat& frameRGBA, PostprocessParameters& params) {
    if (frameRGBA.channels() != 4)
        throw std::runtime_error("[DetectorBase/Preprocess] frameRGBA must have 4 channels\n");
    if (config->checkFrameSize && (frameRGBA.cols != frameSize.width || frameRGBA.rows != frameSize.height))
        throw std::runtime_error(
            "[DetectorBase/Preprocess] frameRGBA passed to function does not match initialization\n");
    cv::Mat rgb;
    cv::cvtColor(frameRGBA, rgb, cv::COLOR_RGBA2RGB);
    cv::Mat input;
    const int rows = rgb.rows, cols = rgb.cols;
    if (config->cropType == IConfig::Random) {
        // Both ends of the distribution are inclusive, so the last offset puts the square exactly
        // against the far edge. For 1280x720 the offset runs from 0 to 560; drawing 200 gives a
        // horizontal share of 0.156 and an extent of 0.5625.
        std::uniform_int_distribution<int> pick(0, std::abs(rows - cols));
        int offset = 0;
        {
            // Detectors of several track logics draw from their own workers.
            const std::lock_guard<std::mutex> lock(sharedRandomEngineMutex());
            offset = pick(sharedRandomEngine());
        }
        cv::Mat square;
        if (rows > cols) {
            square = rgb(cv::Rect(0, offset, cols, cols));
            params = {0.0f, static_cast<float>(offset) / rows, static_cast<float>(cols) / rows};
            detectionRegion = {0.0f, static_cast<float>(offset) / rows, 1.0f, static_cast<float>(cols) / rows};
        } else {
            square = rgb(cv::Rect(offset, 0, rows, rows));
            params = {static_cast<float>(offset) / cols, 0.0f, static_cast<float>(rows) / cols};
            detectionRegion = {static_cast<float>(offset) / cols, 0.0f, static_cast<float>(rows) / cols, 1.0f};
        }
        cv::resize(square, input, cv::Size(config->imageWidth, config->imageHeight), 0, 0, cv::INTER_LINEAR);
    } else if (config->cropType == IConfig::Pad) {
        const int W = inputSize.width, H = inputSize.height;
        const float f = std::min(static_cast<float>(H) / rows, static_cast<float>(W) / cols);
        cv::Size fitted;
        // Cross-multiplying in 64 bits finds the limiting side without rounding or int overflow.
        // For 1280x720 in 448x224 the height limits: the content becomes 398x224 and
        // params.horizontal is 398/448, about 0.89. The min calls keep a rounded-up side from
        // exceeding the input, which would make a border negative.
        if (static_cast<long long>(W) * rows < static_cast<long long>(H) * cols)
            fitted = {W, std::min(H, static_cast<int>(std::floor(f * rows + 0.5f)))};
        else
            fitted = {std::min(W, static_cast<int>(std::floor(f * cols + 0.5f))), H};
        cv::Mat resized;
        cv::resize(rgb, resized, fitted, 0, 0, cv::INTER_LINEAR);
        params.horizontal = static_cast<float>(fitted.width) / W;
        params.vertical = static_cast<float>(fitted.height) / H;
        // The content sits at the top left and the border is added only at the bottom and right,
        // so mapping back takes a division and no offset.
        cv::copyMakeBorder(resized, input, 0, H - fitted.height, 0, W - fitted.width, cv::BORDER_REPLICATE);
    } else {
        throw NotImplementedError("Not implemented");
    }
    cv::Mat result;
    input.convertTo(result, CV_32FC3);
    return result;
}

bool NeuralDetectorBase::Detect(const cv::Mat& frameRGBA, const std::shared_ptr<IDetectionParameters>&) {
    if (!frameRGBA.data)
        throw std::runtime_error("[DetectorBase/Detect] frameRGBA.data == nullptr");
    if (!network)
        throw std::runtime_error("[DetectorBase/Detect] network isn't set up");
    PostprocessParameters params;
    cv::Mat input = Preprocess(frameRGBA, params);
    // The tensor is built from a bare data pointer and assumes rows without gaps. The matrix owns
    // that memory and has to outlive the Predict call.
    if (!input.isContinuous())
        input = input.clone();
    const ZavaVid::TensorFormat format{ZavaVid::Float32, ZavaVid::NHWC};
    ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap({input.cols, input.rows, 3, 1}, format, input.data);
    ZavaVid::TensorMap predicted = network->Predict(tensor, true);
    ZavaVid::TensorMap outputs;
    for (const std::string& name : config->outputNames) {
        const auto found = predicted.find(name);
        if (found == predicted.end() || !found->second.GetData())
            throw std::runtime_error("[DetectorBase/Detect] network gave no output '" + name + "'");
        // Postprocess reads the data through float pointers with the channels last, so each output
        // is converted first. Only names listed in outputNames are passed on; a head missing from
        // that list would make its lookup there throw.
        outputs[name] = ZavaVid::Tensor::ConvertToFormat(found->second, format);
    }
    Postprocess(outputs, params);
    return !objects.empty();
}

bool NeuralDetectorBase::Postprocess(const ZavaVid::TensorMap& outputs, const PostprocessParameters& params) {
    if (config->heads.size() != anchors.size())
        throw std::logic_error("[DetectorBase/Postprocess] heads.size() != anchors.size()");
    const std::size_t labels = config->labels.size();
    const std::size_t classes = ScoresPerAnchor();
    const bool sigmoid = config->scoreActivation == NeuralBasedDetectorConfig::Sigmoid;
    const bool pixelBoxes = config->boxCoding == NeuralBasedDetectorConfig::InputPixels;
    const auto boxValues = static_cast<std::size_t>(config->boxValues);
    const auto W = static_cast<float>(inputSize.width), H = static_cast<float>(inputSize.height);
    std::vector<std::vector<std::shared_ptr<Object>>> byLabel(labels);
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const ZavaVid::Tensor& boxTensor = outputs.at(config->heads[i].second);
        const ZavaVid::Tensor& scoreTensor = outputs.at(config->heads[i].first);
        const std::size_t count = anchors[i].anchors.size();
        // The pointers read below have no bounds of their own, so the sizes are tested again on
        // each frame's real outputs.
        if (ElementCount(boxTensor) < count * boxValues || ElementCount(scoreTensor) < count * classes)
            throw std::runtime_error("[DetectorBase/Postprocess] output smaller than its anchors");
        const auto* boxes = reinterpret_cast<const float*>(boxTensor.GetData());
        const auto* scores = reinterpret_cast<const float*>(scoreTensor.GetData());
        InitObjectSpecificPostProcess(outputs, static_cast<int>(i));
        for (std::size_t j = 0; j < count; ++j) {
            const float* s = scores + j * classes;
            std::size_t best = 0;
            float probability = 0.0f;
            if (sigmoid) {
                // Labels count from 1 here as well: 0 stays "no object".
                for (std::size_t c = 0; c < classes; ++c) {
                    const float p =
                        1.0f / (1.0f + std::exp(-std::clamp(s[c], -SIGMOID_LOGIT_LIMIT, SIGMOID_LOGIT_LIMIT)));
                    if (p > probability) {
                        probability = p;
                        best = c + 1;
                    }
                }
            } else {
                float sum = 0.0f;
                for (std::size_t c = 0; c < classes; ++c) {
                    // The strict comparison lets the lower index win a tie, so "no object" beats
                    // an equally scored label. Scores {0, 2} give class 1 a probability of 7.39 /
                    // 8.39, about 0.88.
                    if (s[c] > s[best])
                        best = c;
                    sum += std::exp(s[c]);
                }
                probability = std::exp(s[best]) / sum;
            }
            // Writing the test as a negation also drops a probability that is not a number.
            if (best == 0 || !(probability > config->threshold))
                continue;
            const cv::Vec4f& a = anchors[i].anchors[j];
            // boxValues is the step from one anchor to the next; the first four values are the
            // ones decoded here.
            const float* b = boxes + boxValues * j;
            float cx, cy, w, h;
            if (pixelBoxes) {
                cx = (b[0] + a[0]) / W;
                cy = (b[1] + a[1]) / H;
                w = b[2] / W;
                h = b[3] / H;
            } else {
                // Offsets are in units of the anchor's size, and sizes are logarithms relative to
                // it. Anchor (112, 112, 64, 64) with values (0.25, 0, 0, 0) and a 224 pixel input
                // gives cx = 128 / 224 = 0.57 and w = 64 / 224 = 0.29.
                cx = (b[0] * a[2] + a[0]) / W;
                cy = (b[1] * a[3] + a[1]) / H;
                w = std::exp(b[2]) * a[2] / W;
                h = std::exp(b[3]) * a[3] / H;
            }
            if (config->cropType == IConfig::Pad) {
                // Shrinks the box around its centre so that it ends at the content's edge, then
                // rescales to the frame. With a share of 0.8, cx 0.7 and w 0.4, the width becomes
                // 0.2 / 0.8 = 0.25 and the right edge 1.0. A centre inside the padding gives a
                // negative size, which the side test below drops. The sizes must be computed
                // before cx and cy are rescaled.
                w = std::min(2 * (params.horizontal - cx), w) / params.horizontal;
                h = std::min(2 * (params.vertical - cy), h) / params.vertical;
                cx /= params.horizontal;
                cy /= params.vertical;
            } else if (config->cropType == IConfig::Random) {
                if (std::fabs(params.horizontal) > MIN_BOX_SIDE) {
                    cx = params.horizontal + cx * params.extent;
                    w *= params.extent;
                } else {
                    cy = params.vertical + cy * params.extent;
                    h *= params.extent;
                }
            } else {
                throw NotImplementedError("Not implemented");
            }
            if (!(w > MIN_BOX_SIDE && h > MIN_BOX_SIDE))
                continue;
            auto object = std::make_shared<Object>();
            object->boundingBox = {cx - w * 0.5f, cy - h * 0.5f, w, h};
            object->label = config->labels[best - 1];
            // Ids keep counting across frames and are handed out before suppression, so the
            // surviving ids can have gaps and do not link an object to the previous frame.
            object->id = idCounter++;
            object->confidence = probability;
            ParseObjectSpecificInformationPerAnchor(object, static_cast<int>(j));
            byLabel[best - 1].push_back(std::move(object));
        }
    }
    std::vector<std::shared_ptr<Object>> result;
    for (auto& group : byLabel) {
        // Suppression works within one label, so overlapping boxes of different labels both stay.
        // A lone object is kept as it is, without the NMS settings being applied.
        if (group.size() >= 2)
            ApplyNMS(group, config->nmsScoreThreshold, config->nmsEta, config->nmsThreshold, config->nmsTopK);
        result.insert(result.end(), group.begin(), group.end());
    }
    // Replacing the list only at the end means an exception during decoding leaves the previous
    // objects in place.
    objects = std::move(result);
    return true;
}

}  // namespace OE::ObjectTracker2D
