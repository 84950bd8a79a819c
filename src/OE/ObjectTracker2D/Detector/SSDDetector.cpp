/*
 * Detects objects with an SSD network whose outputs are box offsets, class scores and prior boxes.
 * Setup loads the model and its optional JSON description, which decides the input size and the
 * class names. The public Detect resizes and predicts through the one-argument overload, Decode
 * builds boxes and suppresses overlaps per class with fixed limits, and the configured score,
 * label and overlap limits are applied afterwards. Class index 0 stands for "none" throughout, so
 * class names, score columns and the decoding loop have to keep that place reserved.
 */
#include "src/OE/ObjectTracker2D/Detector/SSDDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <stdexcept>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Core/BoxGeometry.h"
#include "src/OE/ObjectTracker2D/Core/LayeredJson.h"
#include "src/OE/ObjectTracker2D/Core/NeuralNetwork.h"
#include "src/ZavaVid/ModelManager.h"

namespace OE::ObjectTracker2D {

namespace {
constexpr int DEFAULT_INPUT_SIDE = 224;
const std::vector<std::string> DEFAULT_CLASS_NAMES{"__none_of_the_above__", "person"};
const std::vector<float> CHANNEL_MEANS{104.0f, 117.0f, 123.0f};
const std::vector<std::string> OUTPUT_NAMES{SSDNames::LOCATIONS, SSDNames::SCORES, SSDNames::PRIORS};
// These limits belong to the first suppression inside Decode; the ones from the configuration are
// used in the second pass, in Detect.
constexpr float DECODE_SCORE_THRESHOLD = 0.1f;
constexpr float DECODE_ETA = 1.0f;
constexpr float DECODE_NMS_THRESHOLD = 0.45f;
constexpr int DECODE_TOP_K = 400;
// Log readers know this line by its source and number.
constexpr std::uint32_t SETUP_FAILURE_LOG_LINE = 105;

std::size_t shapeProduct(const ZavaVid::Tensor& tensor) { return ElementCount(tensor); }
}  // namespace

bool SSDDetectorConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) {
    const JsonFileReader& root = *reader;
    const JsonFileReader general = jsonReaderChild(root, "detector");
    const JsonFileReader device = jsonReaderChild(jsonReaderChild(root, GetDeviceClassKey(deviceClass)), "detector");
    jsonReaderLayeredString(device, general, "model_name", modelName);
    jsonReaderLayeredStringVector(device, general, "labels", labels);
    jsonReaderLayeredFloat(device, general, "min_score_low_confidence", minScoreLowConfidence);
    jsonReaderLayeredFloat(device, general, "min_score_high_confidence", minScoreHighConfidence);
    // A device "nms" section stands in for the general one as a whole, so the two are not combined
    // key by key.
    const JsonFileReader nms = jsonReaderChildOrDefault(device, "nms", jsonReaderChild(general, "nms"));
    jsonReaderReadNumber(nms, "eta", nmsEta);
    jsonReaderReadNumber(nms, "threshold", nmsThreshold);
    jsonReaderReadInt(nms, "topk", nmsTopK);
    return true;
}

SSDDetector::SSDDetector() = default;
SSDDetector::~SSDDetector() = default;

bool SSDDetector::Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<IDetectorSetupParameters> params) {
    config = params ? std::dynamic_pointer_cast<SSDDetectorConfig>(params->config) : nullptr;
    if (!config || !files) {
        OT2D_LOG(LogLevel::ERROR, "SSDDetector: set-up needs an SSD detector configuration and files\n");
        return false;
    }
    std::unique_ptr<File> model = files->CreateFile(config->modelName);
    std::unique_ptr<File> json = files->CreateFile(config->modelName + ".json");
    if (!InitializeDetector(model, json)) {
        OT2D_LOG_AT(SETUP_FAILURE_LOG_LINE, LogLevel::ERROR, "SSDDetector: could not initialize model %s from disk\n",
                    config->modelName);
        return false;
    }
    // These are the labels callers want reported; they select among classNames, the names the
    // network's score columns stand for.
    wantedLabels = config->labels;
    randomEngine = std::make_unique<std::mt19937_64>(randomDevice());
    return true;
}

// Starts from the default size and class names, lets the JSON file override either, then loads the
// network and tests its outputs. Without the file, or with fewer than two dimensions in it, the
// default size stays.
bool SSDDetector::InitializeDetector(std::unique_ptr<File>& model, std::unique_ptr<File>& json) {
    inputHeight = inputWidth = DEFAULT_INPUT_SIDE;
    classNames = DEFAULT_CLASS_NAMES;
    if (json && json->Exists()) {
        const JsonFileReader reader(*json);
        const std::vector<int> dims = jsonReaderGetIntVector(reader, "resize_dim", {});
        if (dims.size() >= 2) {
            // The file gives height before width, while the model's input shape below starts with
            // the width. A "resize_dim" of [300, 400] means 300 rows and 400 columns, hence shape
            // {400, 300, 3, 1}.
            inputHeight = dims[0];
            inputWidth = dims[1];
        }
        const std::vector<std::string> names = jsonReaderGetVector(reader, "labels", {});
        if (!names.empty())
            classNames = names;
    }
    // A model that cannot be read is the model loader's error: it leaves Setup as an exception.
    ZavaVid::ModelParams description({"data"}, OUTPUT_NAMES);
    description.m_modelInputs.front().shape = {inputWidth, inputHeight, 3, 1};
    ZavaVid::Options options;
    options.mean = CHANNEL_MEANS;
    options.scale = 1.0f;
    options.enableMeanSubtraction = true;
    options.enableScale = false;
    options.useCPUOnly = true;
    std::shared_ptr<std::istream> stream = model ? model->OpenStream() : nullptr;
    auto request = std::make_shared<ZavaVid::ModelManager::LoadingParams>(
        description, ZavaVid::Backend::DarIDO, ZavaVid::ModelManager::ModelSource(stream),
        std::vector<ZavaVid::Backend::Type>{ZavaVid::Backend::CoreML}, options, ZavaVid::ModelManager::LoadAndWarmUp);
    ZavaVid::ModelManager manager(config->modelCacheFolder);
    network = manager.LoadModel(request, false).get().model;
    // One class is taken up by "none", so fewer than two names would leave nothing to detect.
    if (!network || classNames.size() < 2)
        return false;
    // One warm-up run: the decoding needs at least one prior in every output.
    const std::size_t classes = classNames.size();
    // The numbers are the values for a single prior: four offsets, one score per class, and eight
    // for the prior itself, four corners and four variances.
    return CheckNetworkOutputs(*network, inputWidth, inputHeight,
                               {{SSDNames::LOCATIONS, 4}, {SSDNames::SCORES, classes}, {SSDNames::PRIORS, 8}},
                               "SSDDetector/Setup");
}

std::vector<std::shared_ptr<Object>> SSDDetector::Detect(const cv::Mat& image) {
    cv::Mat resized, input;
    // The image is stretched to the input size without keeping its aspect. Boxes come out as
    // shares of width and height, so they fit the original image without mapping back. No colour
    // conversion takes place: the image must already have the three channels the model input
    // declares.
    cv::resize(image, resized, cv::Size(inputWidth, inputHeight), 0, 0, cv::INTER_LINEAR);
    resized.convertTo(input, CV_32F);
    if (!input.isContinuous())
        input = input.clone();
    ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap({input.cols, input.rows, input.channels(), 1},
                                                   {ZavaVid::Float32, ZavaVid::NHWC}, input.data);
    ZavaVid::TensorMap outputs = network->Predict(tensor, true);
    for (auto& [name, output] : outputs)
        output = ZavaVid::Tensor::ConvertToFormat(output, {ZavaVid::Float32, ZavaVid::NHWC});
    return Decode(outputs, classNames.size());
}

// Reads the three outputs side by side by prior index and returns the survivors grouped by class.
// It changes no member, and the tensors must already hold floats.
std::vector<std::shared_ptr<Object>> SSDDetector::Decode(const ZavaVid::TensorMap& outputs,
                                                         const std::uint64_t& classes) const {
    const ZavaVid::Tensor& scoreTensor = outputs.at(SSDNames::SCORES);
    const ZavaVid::Tensor& locationTensor = outputs.at(SSDNames::LOCATIONS);
    const ZavaVid::Tensor& priorTensor = outputs.at(SSDNames::PRIORS);
    if (classes == 0)
        return {};
    // A malformed network may give different prior counts: decode only what all three hold.
    const std::size_t priors = std::min(
        {shapeProduct(scoreTensor) / classes, shapeProduct(locationTensor) / 4, shapeProduct(priorTensor) / 8});
    const auto* scores = reinterpret_cast<const float*>(scoreTensor.GetData());
    const auto* offsets = reinterpret_cast<const float*>(locationTensor.GetData());
    const auto* prior = reinterpret_cast<const float*>(priorTensor.GetData());
    // The prior output stores the corners of all priors first and their variances after them, in
    // the same order.
    const float* variance = prior + 4 * priors;
    std::vector<cv::Rect_<float>> boxes(priors);
    std::vector<bool> valid(priors, false);
    for (std::size_t k = 0; k < priors; ++k) {
        const float* p = prior + 4 * k;
        const float* v = variance + 4 * k;
        const float* d = offsets + 4 * k;
        const float pw = p[2] - p[0], ph = p[3] - p[1];
        // Offsets are scaled by variance and prior size, then added to the prior's centre. A prior
        // from 0.2 to 0.6 with variance 0.1 and offset 1 moves its centre from 0.4 to 0.44. Sizes
        // go through exp, so an offset of 0 keeps the prior's size.
        const float cx = (v[0] * d[0]) * pw + (p[2] + p[0]) * 0.5f;
        const float cy = (v[1] * d[1]) * ph + (p[3] + p[1]) * 0.5f;
        const float w = std::exp(v[2] * d[2]) * pw, h = std::exp(v[3] * d[3]) * ph;
        // Drops priors whose corners are swapped and sizes that are not a number, since every
        // comparison with NaN is false.
        if (!(w >= 0 && h >= 0))
            continue;
        const float x0 = cx - w * 0.5f, y0 = cy - h * 0.5f;
        // Clips the box to the image: a box starting at -0.1 with width 0.4 becomes x = 0 with
        // width 0.3. One lying wholly outside becomes an empty rectangle but remains a candidate.
        const float x = std::max(x0, 0.0f), y = std::max(y0, 0.0f);
        const float cw = std::min(x0 + w, 1.0f) - x, ch = std::min(y0 + h, 1.0f) - y;
        boxes[k] = cw > 0 && ch > 0 ? cv::Rect_<float>(x, y, cw, ch) : cv::Rect_<float>();
        valid[k] = true;
    }
    std::vector<std::shared_ptr<Object>> result;
    // Starting at 1 skips the "none" column. A prior becomes a candidate in each remaining class,
    // so the same box can be returned under two labels.
    for (std::size_t c = 1; c < classes; ++c) {
        std::vector<std::shared_ptr<Object>> group;
        for (std::size_t i = 0; i < priors; ++i) {
            if (!valid[i])
                continue;
            auto object = std::make_shared<Object>();
            object->label = c < classNames.size() ? classNames[c] : std::string();
            // Scores are stored per prior, with all classes of one prior together, and are used as
            // the network gives them, with no softmax here.
            object->confidence = scores[i * classes + c];
            object->boundingBox = boxes[i];
            group.push_back(std::move(object));
        }
        ApplyNMS(group, DECODE_SCORE_THRESHOLD, DECODE_ETA, DECODE_NMS_THRESHOLD, DECODE_TOP_K);
        result.insert(result.end(), group.begin(), group.end());
    }
    return result;
}

bool SSDDetector::Detect(const cv::Mat& image, const std::shared_ptr<IDetectionParameters>& params) {
    if (!network)
        return false;
    // The missing network is tested first, so a detector that is not set up returns false even
    // when the parameters are missing too.
    if (!params)
        throw std::invalid_argument("[SSDDetector/Detect] detection parameters are missing");
    std::vector<std::shared_ptr<Object>> decoded = Detect(image);
    if (decoded.empty())
        return false;
    // Mode 0 asks for the high-confidence limit and mode 1 for the low one. Other modes set no
    // limit here, leaving just the threshold passed to suppression in Decode.
    const float minimum = params->confidenceMode == 0   ? config->minScoreHighConfidence
                          : params->confidenceMode == 1 ? config->minScoreLowConfidence
                                                        : 0.0f;
    objects = std::move(decoded);
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [&](const std::shared_ptr<Object>& o) {
                                     // A confidence equal to the minimum is kept. Labels must
                                     // match a wanted one exactly, and an empty wanted list
                                     // removes every object.
                                     return o->confidence < minimum ||
                                            std::find(wantedLabels.begin(), wantedLabels.end(), o->label) ==
                                                wantedLabels.end();
                                 }),
                  objects.end());
    // This pass takes the remaining objects of all labels in one call, unlike the per-class calls
    // in Decode.
    ApplyNMS(objects, minimum, config->nmsEta, config->nmsThreshold, config->nmsTopK);
    for (const auto& object : objects)
        object->id = identities(*randomEngine);
    // True says that decoding produced candidates; the filters above may still have left the
    // object list empty.
    return true;
}

}  // namespace OE::ObjectTracker2D
