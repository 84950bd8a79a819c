#include "src/OE/Skeleton/PoseZavaVidModelInference.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <tuple>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/ZavaVid/ModelManager.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/ZavaVid/ModelDescriptions.h"

namespace OE::Skeleton {

namespace {

constexpr const char* CONFIG_FILE = "dot_config.json";
constexpr const char* TAG = "[VaroRA::Skeleton] ";

const std::map<int, std::string>& deviceClassNames() {
    static const std::map<int, std::string> names = {
        {3, "high-end"}, {2, "mid-end"}, {1, "low-end"}, {0, "barely-working"}};
    return names;
}

[[noreturn]] void refuse(const std::string& what) { throw std::runtime_error(TAG + what); }

std::int64_t monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct PoseZavaVidModelInference::PoseModel {
    int numJoints = 0;
    std::unique_ptr<ZavaVid::ZavaVid> network;
    std::string outputName;
};

struct PoseZavaVidModelInference::PoseCropParams {
    int numJoints = 0;
    int refHeight = 0;
    int inputHeight = 0;
    int inputWidth = 0;
    float aspect = 0.0f;
    float refScale = 0.0f;
    float minScore = 0.0f;
    float minEstimateScale = 10.0f;
    int minElementsEstimateScale = 0;
    int maxScaleFactor = 2;
    std::vector<int> centerJointIds;
    std::vector<std::tuple<int, int, float>> scaleTriples;
    std::vector<float> scaleFactors{1.0f};
};

PoseZavaVidModelInference::PoseZavaVidModelInference(const std::shared_ptr<FileFactory>& files, const Params& params)
    : clock_(monotonicNow) {
    jointIndexByName_.max_load_factor(1.0f);
    const auto device = deviceClassNames().find(params.deviceClass);
    if (device == deviceClassNames().end())
        refuse("unsupported device class");
    try {
        std::unique_ptr<File> configFile = files ? files->CreateFile(CONFIG_FILE) : nullptr;
        std::unique_ptr<std::istream> configStream =
            configFile && configFile->Exists() ? configFile->OpenStream() : nullptr;
        if (!configStream)
            refuse(std::string("model config not found: ") + CONFIG_FILE);
        const nlohmann::json json = nlohmann::json::parse(*configStream);

        model_ = std::make_unique<PoseModel>();
        model_->outputName = json.at("darido_outputs").at(0).get<std::string>();
        model_->numJoints = json.at("num_joints").get<int>();
        const std::string modelFile = json.at("model_filename").get<std::string>();
        const int inputHeight = json.at("resize_dim").at(0).get<int>();
        const int inputWidth = json.at("resize_dim").at(1).get<int>();
        if (inputHeight <= 0 || inputWidth <= 0)
            refuse("model config \"resize_dim\" is not positive");
        if (model_->numJoints <= 0)
            refuse("model config \"num_joints\" is not positive");

        ZavaVid::ModelParams description;
        ZavaVid::makeSingleInputDnnModel(description, {inputWidth, inputHeight, 3, 1}, "data", {model_->outputName});
        ZavaVid::Options options;
        options.useCPUOnly = json.value("coreml_cpu_only", true);
        options.cacheDirectory = params.cachePath;
        std::unique_ptr<File> networkFile = files->CreateFile(modelFile);
        std::unique_ptr<std::istream> networkStream =
            networkFile && networkFile->Exists() ? networkFile->OpenStream() : nullptr;
        if (!networkStream)
            refuse("model not found: " + modelFile);
        ZavaVid::ModelManager manager(params.cachePath);
        auto loading = std::make_shared<ZavaVid::ModelManager::LoadingParams>();
        ZavaVid::makeDnnModelConfig(*loading, description, ZavaVid::Backend::DarIDO,
                                    ZavaVid::makeModelSourceFromStream(std::move(networkStream)), options,
                                    ZavaVid::Backend::CoreML, ZavaVid::ModelManager::LoadAndWarmUp);
        std::future<ZavaVid::ModelManager::LoadResult> loaded = manager.LoadModel(loading, false);
        model_->network = ZavaVid::futureGetModel(loaded);
        if (!model_->network)
            refuse("model could not be loaded: " + modelFile);

        config_.enableTracker = json.at("enable_tracker").get<bool>();
        config_.minScore = json.at("min_score").get<float>();
        config_.resizeDim[0] = inputHeight;
        config_.resizeDim[1] = inputWidth;
        config_.trackerMaxInputWidth = jsonValueFloatOrDefault(json, "tracker_max_input_width", 480.0f);
        config_.trackerInputResizeFactor = jsonValueFloatOrDefault(json, "tracker_input_resize_factor", 2.0f);
        if (config_.trackerInputResizeFactor <= 0.0f || config_.trackerMaxInputWidth <= 0.0f)
            refuse("bad tracker custom configuration.");

        cropParams_ = std::make_unique<PoseCropParams>();
        PoseCropParams& crop = *cropParams_;
        crop.numJoints = model_->numJoints;
        crop.refHeight = json.at("REF_HEIGHT").get<int>();
        if (const int ref = json.value("ref_height", 0); ref > 0)
            crop.refHeight = ref;
        crop.inputHeight = inputHeight;
        crop.inputWidth = inputWidth;
        crop.aspect = static_cast<float>(inputWidth) / static_cast<float>(inputHeight);
        crop.refScale = static_cast<float>(crop.refHeight) / static_cast<float>(inputHeight);
        crop.minScore = config_.minScore;
        crop.minEstimateScale = static_cast<float>(json.value("min_estimate_scale", 10));
        crop.minElementsEstimateScale = json.at("min_elements_estimate_scale").get<int>();
        crop.maxScaleFactor = json.value("max_scale_factor", 2);
        crop.centerJointIds = json.at("center_joint_ids").get<std::vector<int>>();
        // Both are lists: an object gives the JSON library's type error.
        for (const nlohmann::json& triple : json.at("scale_triples").get<std::vector<nlohmann::json>>())
            crop.scaleTriples.emplace_back(triple.at(0).get<int>(), triple.at(1).get<int>(), triple.at(2).get<float>());
        if (json.contains("scale_factors"))
            if (std::vector<float> factors = json.at("scale_factors").get<std::vector<float>>(); !factors.empty())
                crop.scaleFactors = std::move(factors);
        if (crop.refHeight <= 0)
            refuse("model config \"REF_HEIGHT\" is not positive");

        // Joint ids index the landmarks: one past the network's joints would read out of bounds.
        const auto outOfRange = [&](int id) { return id < 0 || id >= crop.numJoints; };
        if (std::any_of(crop.centerJointIds.begin(), crop.centerJointIds.end(), outOfRange))
            refuse("model config \"center_joint_ids\" names a joint past \"num_joints\"");
        for (const auto& [a, b, w] : crop.scaleTriples)
            if (outOfRange(a) || outOfRange(b))
                refuse("model config \"scale_triples\" names a joint past \"num_joints\"");

        jointNames_.clear();
        const std::vector<std::string> names = json.at("joint_names").get<std::vector<std::string>>();
        if (static_cast<int>(names.size()) != crop.numJoints)
            refuse("model config \"joint_names\" does not name \"num_joints\" joints");
        for (std::size_t i = 0; i < names.size(); ++i) {
            jointNames_.push_back(names[i]);
            jointIndexByName_[names[i]] = static_cast<int>(i);
        }
        intervalMs_ = json.at("devicespecificparams").at("ios").at(device->second).at("intervals_ms").get<double>();

        // The peak search reads an input-sized area of every joint's heat map.
        const std::vector<Landmark> probe = runNetwork(cv::Mat::zeros(inputHeight, inputWidth, CV_8UC3));
        (void)probe;
    } catch (const nlohmann::json::parse_error& error) {
        throw std::runtime_error(std::string(TAG) + "model config corrupted: " + error.what());
    } catch (const nlohmann::json::out_of_range& error) {
        throw std::runtime_error(std::string(TAG) + "model config missing key" + error.what());
    }
}

PoseZavaVidModelInference::~PoseZavaVidModelInference() = default;

int PoseZavaVidModelInference::get_joint_index(const std::string& name) const {
    const auto found = jointIndexByName_.find(name);
    return found == jointIndexByName_.end() ? -1 : found->second;
}

cv::Size PoseZavaVidModelInference::getPreferredInputSize(const cv::Size& frame) const {
    if (!config_.enableTracker)
        return {config_.resizeDim[0], config_.resizeDim[1]};
    const float w = static_cast<float>(frame.width), h = static_cast<float>(frame.height);
    const float c = w / config_.trackerInputResizeFactor;
    const float first = static_cast<float>(config_.resizeDim[0]);
    const float b = first > c ? first : std::min(config_.trackerMaxInputWidth, c);
    return {static_cast<int>(b), static_cast<int>(h / w * b)};
}

std::vector<Landmark> PoseZavaVidModelInference::runNetwork(const cv::Mat& window) const {
    cv::Mat input;
    window.convertTo(input, CV_32F, 1.0 / 255.0, -0.5);
    ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap({input.cols, input.rows, input.channels(), 1},
                                                   {ZavaVid::Float32, ZavaVid::NHWC}, input.data);
    ZavaVid::TensorMap outputs = model_->network->Predict(tensor, true);
    const auto found = outputs.find(model_->outputName);
    if (found == outputs.end())
        refuse("model config names an output the network does not give: " + model_->outputName);
    const ZavaVid::Tensor maps = ZavaVid::Tensor::ConvertToFormat(found->second, {ZavaVid::Float32, ZavaVid::NHWC});
    const ZavaVid::TensorShape shape = maps.GetShape();
    const int a = shape.width, b = shape.height, k = shape.channels;
    const int c = cropParams_->inputWidth, r = cropParams_->inputHeight;
    if (a < c || b < r || k < model_->numJoints)
        refuse("model config heat maps are smaller than the network input or have fewer than \"num_joints\" channels");
    const float* data = reinterpret_cast<const float*>(maps.GetData());
    const int x0 = (a - c) / 2, y0 = (b - r) / 2;
    const auto at = [&](int x, int y, int j) {
        return data[(static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(a) +
                     static_cast<std::size_t>(x0 + x)) *
                        static_cast<std::size_t>(k) +
                    static_cast<std::size_t>(j)];
    };
    std::vector<Landmark> peaks;
    for (int j = 0; j < model_->numJoints; ++j) {
        float best = at(0, 0, j);
        int bx = 0, by = 0;
        for (int y = 0; y < r; ++y) {
            int rowX = 0;
            float rowMax = at(0, y, j);
            for (int x = 1; x < c; ++x)
                if (at(x, y, j) > rowMax) {
                    rowMax = at(x, y, j);
                    rowX = x;
                }
            if (rowMax > best) {
                best = rowMax;
                bx = rowX;
                by = y;
            }
        }
        peaks.push_back(
            {static_cast<float>(bx) / static_cast<float>(c), static_cast<float>(by) / static_cast<float>(r), best});
    }
    return peaks;
}

void PoseZavaVidModelInference::Detect(const cv::Mat& image, Object& object) {
    const std::int64_t now = clock_();
    const std::int64_t elapsed = (now - lastRunTime_) / 1'000'000;
    if (intervalMs_ > static_cast<double>(elapsed))
        return;
    lastRunTime_ = now;

    const PoseCropParams& crop = *cropParams_;
    const int rows = image.rows, cols = image.cols;
    float s = object.scale;
    if (!object.isTracked) {
        s = std::min(static_cast<float>(rows), static_cast<float>(cols) / crop.aspect) * crop.refScale;
        const std::size_t i = static_cast<std::size_t>(object.scaleFactorCursor % crop.scaleFactors.size());
        s *= crop.scaleFactors[i];
        object.scaleFactorCursor = i + 1;
        object.scale = s;
        object.centerX = static_cast<float>(cols * 0.5);
        object.centerY = static_cast<float>(rows * 0.5);
    }
    const float windowH = s / crop.refScale, windowW = crop.aspect * windowH;
    cv::Mat canvas = cv::Mat::zeros(static_cast<int>(static_cast<float>(rows) + windowH),
                                    static_cast<int>(static_cast<float>(cols) + windowW), image.type());
    image.copyTo(canvas(cv::Rect(static_cast<int>(windowW * 0.5f), static_cast<int>(windowH * 0.5f), cols, rows)));
    cv::Mat window;
    cv::resize(canvas(cv::Rect(static_cast<int>(object.centerX), static_cast<int>(object.centerY),
                               std::max(static_cast<int>(windowW), 1), std::max(static_cast<int>(windowH), 1)) &
                      cv::Rect(0, 0, canvas.cols, canvas.rows)),
               window, cv::Size(crop.inputWidth, crop.inputHeight), 0, 0, cv::INTER_LINEAR);
    const std::vector<Landmark> peaks = runNetwork(window);

    object.landmarks.resize(static_cast<std::size_t>(crop.numJoints));
    for (std::size_t j = 0; j < peaks.size(); ++j) {
        object.landmarks[j].x = static_cast<float>((peaks[j].x - 0.5) * static_cast<double>(windowW) + object.centerX);
        object.landmarks[j].y = static_cast<float>((peaks[j].y - 0.5) * static_cast<double>(windowH) + object.centerY);
        object.landmarks[j].score = peaks[j].score;
    }
    float cx = 0.0f, cy = 0.0f;
    int counted = 0;
    for (const int id : crop.centerJointIds) {
        const Landmark& l = object.landmarks[static_cast<std::size_t>(id)];
        if (l.score > crop.minScore) {
            cx += l.x;
            cy += l.y;
            ++counted;
        }
    }
    if (counted > 0) {
        cx /= static_cast<float>(counted);
        cy /= static_cast<float>(counted);
    }
    object.centerX = std::clamp(cx, 0.0f, static_cast<float>(cols - 1));
    object.centerY = std::clamp(cy, 0.0f, static_cast<float>(rows - 1));
    object.isTracked = estimateScale(object, cols, rows);
    for (Landmark& l : object.landmarks) {
        l.x /= static_cast<float>(cols);
        l.y /= static_cast<float>(rows);
    }
    if (!config_.enableTracker)
        object.isTracked = false;
}

bool PoseZavaVidModelInference::estimateScale(Object& object, int width, int height) const {
    const PoseCropParams& crop = *cropParams_;
    std::vector<float> lengths;
    for (const auto& [a, b, w] : crop.scaleTriples) {
        const Landmark& p = object.landmarks[static_cast<std::size_t>(a)];
        const Landmark& q = object.landmarks[static_cast<std::size_t>(b)];
        if (p.score > crop.minScore && q.score > crop.minScore)
            lengths.push_back(w * std::hypot(p.x - q.x, p.y - q.y));
    }
    if (static_cast<int>(lengths.size()) < crop.minElementsEstimateScale || lengths.empty())
        return false;
    std::sort(lengths.begin(), lengths.end(), std::greater<float>());
    object.scale = lengths.size() == 1 || crop.minElementsEstimateScale == 1 ? lengths[0] : lengths[1];
    return crop.minEstimateScale <= object.scale &&
           object.scale <= static_cast<float>(std::max(width, height) * crop.maxScaleFactor);
}

}  // namespace OE::Skeleton
