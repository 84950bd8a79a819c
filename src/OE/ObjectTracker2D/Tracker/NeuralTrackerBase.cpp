/*
 * Loads a network, proves that its outputs suit the configuration, then runs it on crops and
 * parses at most one object from each. Setup stores the configuration first, since loading, the
 * size check and the warm-up all read it. Track normalises the output layout and passes the
 * tensors to the virtual ParsePrediction, so derived trackers change the parsing while sharing
 * loading and inference. The parser here indexes raw pointers and relies on the sizes promised by
 * RequiredOutputs. A network that arrives late replaces the current one at the start of a Track
 * call.
 */
#include "src/OE/ObjectTracker2D/Tracker/NeuralTrackerBase.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Core/Errors.h"

namespace OE::ObjectTracker2D {

namespace {
// Applied to the absolute centre after the 0.5 shift, so the accepted raw offsets run from -2 to
// 1.
constexpr float BOX_CENTRE_LIMIT = 1.5f;
constexpr float DIRECTION_EPSILON = 0.000001f;
// Channel-last floats: the values of one grid cell lie next to each other, which the parsers'
// index arithmetic depends on.
const ZavaVid::TensorFormat FLOAT_NHWC{ZavaVid::Float32, ZavaVid::NHWC};

const float* values(const ZavaVid::Tensor& tensor) { return reinterpret_cast<const float*>(tensor.GetData()); }
}  // namespace

NeuralTrackerBase::~NeuralTrackerBase() {
    modelConverter.reset();
    config.reset();
    network.reset();
}

bool NeuralTrackerBase::Setup(const std::shared_ptr<FileFactory>& files,
                              std::shared_ptr<ITrackerSetupParameters> params) {
    auto neural = std::dynamic_pointer_cast<NeuralTrackerSetupParameters>(params);
    if (!neural)
        return false;
    config = std::dynamic_pointer_cast<NeuralBasedTrackerConfig>(neural->config);
    if (!config)
        return false;
    modelConverter = neural->modelConverter;
    if (network || !files)
        return false;
    // Written into the shared configuration object, so other holders of it see the change.
    config->runAsync = neural->runAsync;
    SetupNetwork(files);
    if (!network)
        return false;
    // The size check comes first because the warm-up already parses, and the base parser reads
    // without bounds checks. On failure the network is dropped, so Track throws instead of using
    // outputs that do not fit.
    if (!CheckNetworkOutputs(*network, config->image_width, config->image_height, RequiredOutputs(),
                             "NeuralTrackerBase/Setup") ||
        !WarmUp()) {
        network.reset();
        return false;
    }
    return true;
}

bool NeuralTrackerBase::WarmUp() {
    // The parsing checks the outputs' shapes against the configuration; a
    // mismatch shows here, once, rather than on every frame.
    FrameData blank;
    // Four channels, because Track converts from RGBA, and the configured size, because Track does
    // not resize its crop.
    blank.image = cv::Mat(config->image_height, config->image_width, CV_8UC4, cv::Scalar::all(0));
    try {
        // Goes through the virtual parser, so derived checks run as well. Only an exception fails
        // the set-up; an empty result passes.
        Track(blank);
    } catch (const std::exception& error) {
        OT2D_LOG(LogLevel::ERROR, "[NeuralTrackerBase/Setup] outputs do not fit the configuration: %s", error.what());
        return false;
    }
    return true;
}

void NeuralTrackerBase::SetupNetwork(const std::shared_ptr<FileFactory>& files) {
    NetworkRequest request;
    request.modelFile = config->modelFile;
    request.inputName = config->net_input_name;
    request.inputWidth = config->image_width;
    request.inputHeight = config->image_height;
    request.outputNames = config->outputNames;
    request.backends = config->backend_priority_list;
    request.options = MakeNetworkOptions(config->inference_mean, config->inference_scale, config->coreml_mode);
    network = LoadNetwork(*files, request, modelConverter, lateNetwork, "NeuralTrackerBase/Setup");
}

// The first label names the box centre and needs no output values; the others need an x and a y
// each. Five labels therefore ask for 8 landmark values. An override must cover whatever its own
// parser reads unchecked.
std::vector<OutputNeed> NeuralTrackerBase::RequiredOutputs() const {
    const std::size_t landmarks = config->landmark_labels.empty() ? 0 : config->landmark_labels.size() - 1;
    return {
        {config->classification_head, static_cast<std::size_t>(std::max(0, config->classification_output_count)) * 2},
        {config->localization_head, 4},
        {config->direction_head, config->direction_labels.empty() ? 0u : 3u},
        {config->landmark_head, 2 * landmarks}};
}

std::vector<std::shared_ptr<Object>> NeuralTrackerBase::Track(const FrameData& frame) {
    // Taken before the null check, so a late network can also fill an empty slot. The swap happens
    // between predictions, never during one.
    if (auto late = lateNetwork->Take())
        network = std::move(late);
    if (!network)
        throw std::runtime_error("[NeuralTrackerBase/Track] network isn't set up");
    cv::Mat rgb, input;
    cv::cvtColor(frame.image, rgb, cv::COLOR_RGBA2RGB);
    rgb.convertTo(input, CV_32FC3);
    // The tensor is built on the matrix's data pointer, so input has to stay alive until Predict
    // has returned.
    ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap({input.cols, input.rows, 3, 1}, FLOAT_NHWC, input.data);
    ZavaVid::TensorMap outputs = network->Predict(tensor, true);
    // A listed name that the network did not return is skipped here; it is the parser's at() that
    // reports it if that head is needed.
    for (const std::string& name : config->outputNames) {
        const auto found = outputs.find(name);
        if (found != outputs.end())
            found->second = ZavaVid::Tensor::ConvertToFormat(found->second, FLOAT_NHWC);
    }
    std::shared_ptr<Object> object = ParsePrediction(outputs);
    if (!object)
        return {};
    return {object};
}

// Targets are not managed by id here: IsMultiTarget is false, and this method and RemoveTargets
// throw if called.
void NeuralTrackerBase::SetBoundingBox(const FrameData&, std::shared_ptr<Object>) {
    throw NotImplementedError("Not implemented");
}

void NeuralTrackerBase::RemoveTargets(const std::vector<int>&) { throw NotImplementedError("Not implemented"); }

// Scales the point to the grid, adds 0.5 and rounds to an integer, with ties going to even in the
// default rounding mode. For width 8, x = 0.3 gives 2.9 and column 3, while x = 1.0 gives 8.5,
// then 8, and is clamped to 7. The clamp lets landmarks outside the crop still read an edge cell.
// The values are returned as a copy, empty when the tensor has no data or a dimension is not
// positive.
std::vector<float> NeuralTrackerBase::getPredictionFromGrid(const ZavaVid::Tensor& tensor,
                                                            const cv::Point_<float>& point) {
    const ZavaVid::TensorShape& s = tensor.GetShape();
    if (s.width <= 0 || s.height <= 0 || s.channels <= 0 || !tensor.GetData())
        return {};
    const auto column = static_cast<int>(std::nearbyint(static_cast<float>(s.width) * point.x + 0.5f));
    const auto row = static_cast<int>(std::nearbyint(static_cast<float>(s.height) * point.y + 0.5f));
    const int c = std::clamp(column, 0, s.width - 1);
    const int r = std::clamp(row, 0, s.height - 1);
    const float* cell = values(tensor) + (static_cast<std::size_t>(r) * s.width + c) * s.channels;
    return {cell, cell + s.channels};
}

std::shared_ptr<Object> NeuralTrackerBase::ParsePrediction(ZavaVid::TensorMap& outputs) {
    const float* scores = values(outputs.at(config->classification_head));
    const float* box = values(outputs.at(config->localization_head));
    const float* direction = values(outputs.at(config->direction_head));
    const float* landmarks = values(outputs.at(config->landmark_head));
    float confidence = 0.0f;
    for (int i = 0; i < config->classification_output_count; ++i) {
        const float a = scores[2 * i], b = scores[2 * i + 1];
        // Softmax of one pair, of which only the second share is kept: scores 0 and 1.1 give about
        // 0.75. The best pair sets the confidence.
        const float p = std::exp(b) / (std::exp(a) + std::exp(b));
        if (p > confidence)
            confidence = p;
    }
    // The network gives the centre as an offset from the crop centre, so 0.1 becomes 0.6. Width
    // and height are used as they are.
    const float cx = box[0] + 0.5f, cy = box[1] + 0.5f, w = box[2], h = box[3];
    // An implausible centre or an empty box means no object, which Track turns into an empty list.
    if (std::fabs(cy) > BOX_CENTRE_LIMIT || std::fabs(cx) > BOX_CENTRE_LIMIT || w <= 0 || h <= 0)
        return nullptr;
    auto object = std::make_shared<Object>();
    object->confidence = confidence;
    object->boundingBox = {cx - 0.5f * w, cy - 0.5f * h, w, h};
    if (!config->landmark_labels.empty())
        object->landmarks[config->landmark_labels[0]] = {cx, cy, 0.0f, true};
    if (!config->direction_labels.empty())
        object->directions[config->direction_labels[0]] = {direction[0], direction[1], direction[2]};
    // The head stores all x offsets first, then all y offsets. With n = 2, the first landmark
    // reads indexes 0 and 2, the second 1 and 3.
    const std::size_t n = config->landmark_labels.empty() ? 0 : config->landmark_labels.size() - 1;
    for (std::size_t i = 1; i <= n; ++i)
        object->landmarks[config->landmark_labels[i]] = {landmarks[i - 1] + 0.5f, landmarks[n + i - 1] + 0.5f, 0.0f,
                                                         true};
    for (auto& [name, v] : object->directions) {
        const auto length = static_cast<float>(std::sqrt(
            static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z));
        // The epsilon keeps a zero vector at zero instead of dividing by zero; other vectors come
        // out very slightly shorter than 1.
        v /= (length + DIRECTION_EPSILON);
    }
    return object;
}

}  // namespace OE::ObjectTracker2D
