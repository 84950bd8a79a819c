/*
 * Turns a network's raw outputs into named scene labels. Construction reads the configuration,
 * fills lists of labels, thresholds and score windows that share one index, and loads the network
 * last. A prediction folds the outputs onto the labels, blends each score with the mean of earlier
 * frames and reports those that reach their threshold. The windows are updated on each call, so
 * results can depend on the frames seen before.
 */
#include "src/OE/SceneRecognition/SceneRecognitionSystem.h"

#include <cctype>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/SceneRecognition/DNNWrapper.h"

namespace OE::SceneRecognition {

namespace {

namespace SCENE_CONSTANTS {
constexpr double DEFAULT_MEAN = 127.0;
constexpr const char* CONFIG_FILE = "config.json";
constexpr const char* INDOOR = "indoor";
constexpr const char* OUTDOOR = "outdoor";
}  // namespace SCENE_CONSTANTS

std::string lowerCase(std::string text) {
    // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A missing file reads as an empty stream, which its parser then refuses.
std::unique_ptr<std::istream> openStream(FileFactory& files, const std::string& name) {
    std::unique_ptr<File> file = files.CreateFile(name);
    if (!file)
        throw std::runtime_error("[VaroRA::SceneRecognition] cannot open " + name);
    return file->OpenStream();
}

// Keeps a running sum so that the mean needs no loop. With maxSize 3, pushing 0.2, 0.4, 0.9 and
// 0.8 drops the 0.2 and leaves a mean of 0.7. With maxSize 0 a pushed value is dropped again at
// once.
struct ScoreWindow {
    int maxSize = 0;
    std::deque<float> values;
    float sum = 0.0f;

    void push(float value) {
        values.push_back(value);
        sum += value;
        if (static_cast<int>(values.size()) > maxSize) {
            sum -= values.front();
            values.pop_front();
        }
    }
    float mean() const { return values.empty() ? sum : sum / static_cast<float>(values.size()); }
};

}  // namespace

struct System::Impl {
    Options options;
    std::vector<Label> labels;
    std::vector<double> thresholds;
    std::unique_ptr<DNNWrapper> dnnWrapper;
    std::vector<ScoreWindow> scoreWindows;
    std::set<std::string> ignoreLabels;
    bool hasIndoorLabel = false;
};

System::System(const std::shared_ptr<FileFactory>& files, const Options& options) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.options = options;
    if (!files)
        throw std::runtime_error("[VaroRA::SceneRecognition] no model folder");
    const nlohmann::json config = nlohmann::json::parse(*openStream(*files, SCENE_CONSTANTS::CONFIG_FILE));

    // Asking for the array type throws for anything else; plain iteration would accept an object
    // and walk its values.
    for (const nlohmann::json& element : config.at("label_thresholds").get_ref<const nlohmann::json::array_t&>()) {
        const auto entries = element.get<std::map<std::string, double>>();
        if (entries.empty())
            continue;
        // One label per element: the map is sorted by key, so {"b": 0.2, "a": 0.5} gives only "a".
        const std::string name = lowerCase(entries.begin()->first);
        if (name == SCENE_CONSTANTS::INDOOR)
            impl.hasIndoorLabel = true;
        impl.labels.push_back({name, 0.0f});
        impl.thresholds.push_back(entries.begin()->second);
    }
    // Scores are folded onto the labels by their count.
    if (impl.labels.empty())
        throw std::runtime_error("[VaroRA::SceneRecognition] \"label_thresholds\" names no label");
    if (config.contains("ignore_labels"))
        for (const std::string& name : config.at("ignore_labels").get<std::vector<std::string>>())
            impl.ignoreLabels.insert(lowerCase(name));

    cv::Scalar mean(SCENE_CONSTANTS::DEFAULT_MEAN, SCENE_CONSTANTS::DEFAULT_MEAN, SCENE_CONSTANTS::DEFAULT_MEAN, 0.0);
    if (config.contains("image_mean")) {
        const auto values = config.at("image_mean").get<std::vector<double>>();
        if (values.size() < 3)
            throw std::runtime_error("[VaroRA::SceneRecognition] \"image_mean\" needs three values");
        mean = cv::Scalar(values[0], values[1], values[2], 0.0);
    }
    impl.scoreWindows.assign(impl.labels.size(), ScoreWindow{options.numFramesInWindow, {}, 0.0f});

    // A missing name reads as null, which the library refuses as a string.
    const nlohmann::json modelEntry =
        config.contains("model_file_name") ? config.at("model_file_name") : nlohmann::json();
    const std::string modelName = modelEntry.get<std::string>();
    impl.dnnWrapper =
        std::make_unique<DNNWrapper>(*openStream(*files, modelName), options.enableCatalystSgemmTuning, mean);
}

System::~System() = default;

std::vector<Label> System::getPredictions(const cv::Mat& image) {
    Impl& impl = *impl_;
    std::vector<float> raw = impl.dnnWrapper->predict(image);
    const std::size_t labelCount = impl.labels.size();
    if (raw.size() > labelCount) {
        // Output i belongs to label i % labelCount. With two labels, 0.2, 0.9, 0.9, 0.0 become
        // (0.2 + 0.9) / 2 = 0.55 and (0.9 + 0.0) / 2 = 0.45.
        for (std::size_t i = labelCount; i < raw.size(); ++i)
            raw[i % labelCount] += raw[i];
        const auto folds = static_cast<float>(raw.size() / labelCount);
        raw.resize(labelCount);
        for (float& value : raw)
            value /= folds;
    }
    std::vector<Label> result;
    const float pastWeight = impl.options.pastWeight;
    for (std::size_t b = 0; b < raw.size(); ++b) {
        ScoreWindow& window = impl.scoreWindows[b];
        // The mean is taken before the push, so the current frame is not counted as its own past.
        // With pastWeight 0.5, a raw 0.9 after 0.2 and 0.4 scores 0.45 + 0.15 = 0.6.
        const float s = (1.0f - pastWeight) * raw[b] + pastWeight * window.mean();
        impl.labels[b].score = s;
        window.push(raw[b]);
        // Checked after the push, so the current frame counts towards the minimum.
        if (static_cast<int>(window.values.size()) < impl.options.minFramesInWindow)
            continue;
        const std::string& name = impl.labels[b].name;
        if (static_cast<double>(s) >= impl.thresholds[b] && impl.ignoreLabels.count(name) == 0)
            result.push_back({name, s});
        // Independent of the check above: an ignored "outdoor" still yields "indoor", and a
        // threshold below 0.5 can report both. With threshold 0.6, a score of 0.3 is under 0.4 and
        // gives "indoor" at 0.7.
        if (name == SCENE_CONSTANTS::OUTDOOR && !impl.hasIndoorLabel &&
            1.0 - impl.thresholds[b] > static_cast<double>(s))
            result.push_back({SCENE_CONSTANTS::INDOOR, 1.0f - s});
    }
    return result;
}

}  // namespace OE::SceneRecognition
