/*
 * Turns a configuration into a loaded model and runs pictures through it. registerModel picks a
 * back end, lists the inputs and outputs and loads the model at the padded size. runInference then
 * adds the border and the noise, predicts, crops the border off and reverts scale and mean. Both
 * read the same shared parameter record, so padding, layer names and options must stay consistent
 * between loading and running. registerModel has to come first, and may be called again to replace
 * the model.
 */
#include "src/OE/NeuralEffect/NeuralModelInference.h"

#include <cstring>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "src/OE/Debug/Format.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/NeuralEffect/internal/FolderFileName.h"
#include "src/OE/ObjectTracker2D/Random/SharedRandomEngine.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ModelManager.h"
#include "src/ZavaVid/ZavaVid.h"

namespace OE::NeuralEffect {
namespace {

// A deviation must exceed this, not just equal it, for noise to be added. registerModel and
// runInference both test it and have to agree.
constexpr float NOISE_THRESHOLD = 0.001f;

void logError(const char* function, const std::string& message) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, __FILE__, function, __LINE__, message);
}

// Width comes before height here, the reverse of OpenCV's rows and columns; pictureOf swaps them
// back.
ZavaVid::TensorShape shapeOf(const cv::Mat& image) { return {image.cols, image.rows, image.channels(), 1}; }

// Copies the values because the converted tensor ends with this function. A newly created matrix
// has no gaps between rows, so one block copy is enough: 4 by 2 pixels of 3 floats are 8 * 12 = 96
// bytes.
cv::Mat pictureOf(const ZavaVid::Tensor& output) {
    const ZavaVid::Tensor converted =
        ZavaVid::Tensor::ConvertToFormat(output, NeuralModelInference::TargetTensorFormat);
    const ZavaVid::TensorShape& shape = converted.GetShape();
    cv::Mat picture(shape.height, shape.width, CV_32FC(shape.channels));
    std::memcpy(picture.data, converted.GetData(), picture.total() * picture.elemSize());
    return picture;
}

// The first supported entry wins, so list order is preference. With an empty list or no supported
// entry the Core ML mode decides, without asking for support: the default mode 2 gives CoreML,
// mode 0 gives DarIDO.
ZavaVid::Backend::Type chooseBackend(const NeuralModelParameters& parameters) {
    for (ZavaVid::Backend::Type type : parameters.m_backendTypes)
        if (ZavaVid::DoesSupportBackend(type))
            return type;
    return parameters.m_coreMLMode != 0 ? ZavaVid::Backend::CoreML : ZavaVid::Backend::DarIDO;
}

}  // namespace

NeuralModelInference::NeuralModelInference(std::string cacheDirectory) : m_cacheDirectory(std::move(cacheDirectory)) {}

NeuralModelInference::~NeuralModelInference() = default;

bool NeuralModelInference::registerModel(std::shared_ptr<NeuralModelParameters> parameters) {
    if (!parameters) {
        logError("registerModel", "NeuralModelInference: neuralModelParameters is NULL\n");
        return false;
    }
    m_parameters = std::move(parameters);
    const NeuralModelParameters& config = *m_parameters;

    ZavaVid::Backend::Type backend = chooseBackend(config);
    // Comes after the choice so that it overrides even a back end the configuration lists.
    if (m_cacheDirectory.empty()) {
        logError("registerModel", "NeuralModelInference: cache directory is empty, falling back to darido\n");
        backend = ZavaVid::Backend::DarIDO;
    }
    config.m_zavaVidOptions->cacheDirectory = m_cacheDirectory;
    // Dropped before anything below can throw; otherwise a failed load would leave the old model
    // running with the new parameters.
    m_zavaVid.reset();

    m_modelFile = config.m_fileFactory->CreateFile(
        folderFileName(config.m_modelName, "NeuralModelInference: file name outside the model folder: "));

    // The picture has to stay the first entry, because the padding below is applied to front().
    std::vector<ZavaVid::ModelInputOutput> inputs{{config.m_inputLayer, config.m_inputShape}};
    for (const auto& [name, shape] : config.m_features)
        inputs.push_back({name, shape});
    std::vector<std::string> outputs{config.m_outputLayer};
    if (!config.m_warpLayer.empty())
        outputs.push_back(config.m_warpLayer);
    ZavaVid::ModelParams modelParams;
    modelParams.m_modelInputs = std::move(inputs);
    for (const std::string& name : outputs)
        modelParams.m_modelOutputs.push_back({name, {}});
    // Enlarges only the copy handed to the loader: 256 wide with 8 left and 8 right loads as 272,
    // the width of the bordered picture runInference builds. The record keeps 256, which callers'
    // pictures are checked against.
    ZavaVid::TensorShape& pictureShape = modelParams.m_modelInputs.front().shape;
    if (!pictureShape.IsUnspecified()) {
        pictureShape.width += config.m_inputPadding.left + config.m_inputPadding.right;
        pictureShape.height += config.m_inputPadding.top + config.m_inputPadding.bottom;
    }

    ZavaVid::ModelManager manager(m_cacheDirectory);
    auto loading = std::make_shared<ZavaVid::ModelManager::LoadingParams>(
        std::move(modelParams), ZavaVid::Backend::DarIDO,
        ZavaVid::ModelManager::ModelSource(std::shared_ptr<std::istream>(m_modelFile->OpenStream())),
        std::vector<ZavaVid::Backend::Type>{backend}, *config.m_zavaVidOptions,
        static_cast<ZavaVid::ModelManager::LoadingMode>(config.m_loadMode));
    // Waits for the result, so registration does not return before loading has ended.
    m_zavaVid = manager.LoadModel(loading, false).get().model;

    // A distribution from an earlier registration survives when the new configuration wants no
    // noise, which is why runInference tests the deviation again.
    if (config.m_inputNoiseStddev > NOISE_THRESHOLD)
        m_noiseDistribution = std::make_unique<std::normal_distribution<float>>(0.0f, config.m_inputNoiseStddev);
    // A manager that loaded nothing leaves m_zavaVid empty; the registration
    // still counts (hasModel tells), and runInference refuses to run.
    return true;
}

std::pair<cv::Mat, cv::Mat> NeuralModelInference::runInference(
    const cv::Mat& image, const std::unordered_map<std::string, cv::Mat>& features) {
    if (!m_zavaVid || !m_parameters)
        throw std::runtime_error("NeuralModelInference: no model loaded");
    const NeuralModelParameters& config = *m_parameters;
    const Padding& pad = config.m_inputPadding;
    const bool padded = pad.top > 0 || pad.bottom > 0 || pad.left > 0 || pad.right > 0;

    cv::Mat source = image;
    if (padded)
        cv::copyMakeBorder(image, source, pad.top, pad.bottom, pad.left, pad.right, cv::BORDER_REFLECT);
    cv::Mat input;
    // Writes into new memory because input starts empty, so the noise cannot reach the caller's
    // pixels even when source still shares them. Noise follows padding, so mirrored border pixels
    // get samples of their own.
    source.convertTo(input, CV_32F);
    if (config.m_inputNoiseStddev > NOISE_THRESHOLD && m_noiseDistribution)
        addNoise(input);

    ZavaVid::TensorMap inputs;
    inputs.emplace(config.m_inputLayer, ZavaVid::Tensor::Wrap(shapeOf(input), TargetTensorFormat, input.data));
    for (const auto& [name, feature] : features) {
        // A side input named like the picture's layer is skipped; the picture wins.
        if (inputs.count(name))
            continue;
        cv::Mat values;
        feature.convertTo(values, CV_32F);
        // The tensor is filled from a single pointer, so the rows must follow each other without
        // gaps.
        if (!values.isContinuous())
            values = values.clone();
        inputs.emplace(name, ZavaVid::Tensor::Copy(shapeOf(values), TargetTensorFormat, values.data));
    }

    ZavaVid::TensorMap outputs = m_zavaVid->Predict(inputs, true);
    const auto output = outputs.find(config.m_outputLayer);
    if (output == outputs.end()) {
        logError("runInference",
                 formatToStringWithArg("NeuralModelInference: output layer %s not found\n", config.m_outputLayer));
        return {image, cv::Mat()};
    }
    cv::Mat result = pictureOf(output->second);
    // Needs an output at least as large as the padded input, or OpenCV throws. With 8 on the left
    // and a picture 256 wide, columns 8 to 263 are kept.
    if (padded)
        result = result(cv::Rect(pad.left, pad.top, image.cols, image.rows));

    const ZavaVid::Options& options = *config.m_zavaVidOptions;
    // Inverts (x - mean) * scale, so the division has to come before the mean is added: with scale
    // 0.5 and mean 10, an output of 20 becomes 40 and then 50.
    if (options.enableScale)
        result.convertTo(result, -1, 1.0 / options.scale);
    if (options.enableMeanSubtraction) {
        const int channels = result.channels();
        const int means = static_cast<int>(options.mean.size());
        // Fewer means than channels are accepted: with three means and four channels the fourth
        // plane stays as it is.
        if (channels < means) {
            logError("runInference", formatToStringWithTwoArgs("NeuralModelInference: incorrect number of mean "
                                                               "values, expected not more than %d, found %d\n",
                                                               channels, means));
            return {image, cv::Mat()};
        }
        std::vector<cv::Mat> planes;
        cv::split(result, planes);
        for (int c = 0; c < means; ++c)
            planes[static_cast<size_t>(c)] += options.mean[static_cast<size_t>(c)];
        cv::merge(planes, result);
    }

    // The warp picture is neither cropped nor rescaled, and a configured layer absent from the
    // outputs gives an empty matrix instead of an error.
    cv::Mat warp;
    if (!config.m_warpLayer.empty())
        if (const auto found = outputs.find(config.m_warpLayer); found != outputs.end())
            warp = pictureOf(found->second);
    return {result, warp};
}

std::pair<cv::Mat, cv::Mat> NeuralModelInference::runInference(const cv::Mat& image) {
    std::pair<cv::Mat, cv::Mat> result = runInference(image, {});
    // The conversion also clamps, so 260.4 becomes 255 and negative values become 0.
    result.first.convertTo(result.first, CV_MAKETYPE(CV_8U, result.first.channels()));
    return result;
}

void NeuralModelInference::addNoise(cv::Mat& image) {
    if (image.channels() != 3)
        throw std::runtime_error("NeuralModelInference only supports 3-channel input images");
    if (!m_noiseDistribution)
        throw std::runtime_error("NeuralModelInference: noise distribution unavailable");
    // The row access below steps by three floats per pixel, which fits only this depth and channel
    // count.
    CV_Assert(image.depth() == CV_32F);
    const std::normal_distribution<float>::param_type noise = m_noiseDistribution->param();
    // One engine per stripe, seeded from the shared engine under its lock: the
    // shared engine and a distribution's cached sample are not thread-safe.
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        // The lock covers just the draw of one seed, so stripes generate their samples in
        // parallel. Which stripe gets which seed depends on scheduling, so equal shared seeds need
        // not give equal noise.
        std::uint32_t seed = 0;
        {
            std::lock_guard lock(sharedRandomEngineMutex());
            seed = sharedRandomEngine()();
        }
        std::mt19937 engine(seed);
        std::normal_distribution<float> distribution(noise);
        for (int y = rows.start; y < rows.end; ++y) {
            auto* pixel = image.ptr<cv::Vec3f>(y);
            for (int x = 0; x < image.cols; ++x)
                for (int c = 0; c < 3; ++c)
                    pixel[x][c] += distribution(engine);
        }
    });
}

}  // namespace OE::NeuralEffect
