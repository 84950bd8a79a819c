/*
 * Runs a configured depth network on one frame at a time and keeps the result as a single-channel
 * float map. Construction reads the configuration and loads the model for the CPU engine; each
 * update converts the frame to float, repeats the set-up with the frame's real shape, predicts and
 * then replaces the map. Both go through setUpNetwork, where the all-zero shape passed at
 * construction holds back the Core ML conversion. The map is written last, so a frame that throws
 * earlier leaves the previous one in place.
 */
#include "src/OE/Depth/NeuralNetworkAlgorithm.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/ZavaVid/ModelDescriptions.h"

namespace OE::Depth {

namespace {

constexpr std::size_t MEAN_CHANNELS = 3;
// A refused construction is logged under the constructor's name and this
// line, whatever the source's layout: log filters match on them.
constexpr const char* CONSTRUCTION_FUNCTION = "Impl";
constexpr std::uint32_t CONSTRUCTION_LOG_LINE = 116;

}  // namespace

struct NeuralNetworkAlgorithm::Impl {
    Impl(const std::shared_ptr<FileFactory>& files, const std::string& configName, const std::string& cachePath)
        : configName(configName) {
        try {
            if (!files)
                throw std::runtime_error("Could not open JSON file");
            std::unique_ptr<File> configFile = files->CreateFile(configName);
            if (!configFile)
                throw std::runtime_error("Could not open JSON file");
            const JsonFileReader reader(*configFile);
            const std::string modelName = jsonReaderGetString(reader, "model_file", "");
            const std::string inputName = jsonReaderGetString(reader, "input_name", "");
            outputName = jsonReaderGetString(reader, "output_name", "");
            const float scale = jsonReaderGetFloat(reader, "scale", 1.0f);
            std::vector<float> mean;
            if (Detail::jsonMember(reader, "image_mean")) {
                mean = jsonReaderGetFloatVector(reader, "image_mean", {});
                // Fewer values would leave input channels with an undefined mean.
                if (!mean.empty() && mean.size() < MEAN_CHANNELS)
                    throw std::runtime_error("[VaroRA::Depth] \"image_mean\" needs three values");
                // Extra values are dropped, not refused: {20, 1, 1, 99} becomes {20, 1, 1}.
                if (mean.size() > MEAN_CHANNELS)
                    mean.resize(MEAN_CHANNELS);
            }
            if (Detail::jsonMember(reader, "postprocess"))
                computeExponent = jsonReaderGetBool(jsonReaderChild(reader, "postprocess"), "compute_exponent", false);

            ZavaVid::Options options;
            options.mean = mean;
            options.scale = scale;
            // An empty list passes the check above and turns the subtraction off, just as a
            // missing "image_mean" does.
            options.enableMeanSubtraction = !mean.empty();
            options.enableScale = true;
            options.useCPUOnly = false;

            // Without a cache folder or Core ML support this stays null, which keeps setUpNetwork
            // on the CPU path for good.
            if (ZavaVid::DoesSupportCoreML() && !cachePath.empty())
                modelConverter = std::make_unique<Utility::ZavaVidModelConverter>(cachePath, false);

            network = std::make_unique<ZavaVid::ZavaVid>(options);
            // A null file is not refused here; setUpNetwork reports it as "Unable to open model".
            modelFile = std::shared_ptr<File>(files->CreateFile(modelName));
            ZavaVid::makeSingleInputDnnModel(modelParams, {0, 0, 0, 0}, inputName, {outputName});
            setUpNetwork({0, 0, 0, 0});
        } catch (const std::runtime_error& error) {
            // Only std::runtime_error and its subclasses are logged. A std::invalid_argument is a
            // std::logic_error, so it leaves the constructor without a log line.
            if (Logger::isLevelEnabled(LogLevel::ERROR))
                Logger::log(LogLevel::ERROR, __FILE__, CONSTRUCTION_FUNCTION, CONSTRUCTION_LOG_LINE,
                            formatToString("%s", error.what()));
            throw;
        }
    }

    void setUpNetwork(const ZavaVid::TensorShape& shape) {
        // The file is opened on each call, even with the model already loaded, so one that
        // disappears later makes the next frame throw.
        std::unique_ptr<std::istream> stream = modelFile && modelFile->Exists() ? modelFile->OpenStream() : nullptr;
        if (!stream || !*stream)
            throw std::runtime_error("Unable to open model");
        if (modelConverter && network->GetBackend() != ZavaVid::Backend::CoreML && !shape.IsUnspecified()) {
            ZavaVid::ModelParams converted = modelParams;
            // Only the copy gets the frame's shape; modelParams keeps its zeros for the CPU engine
            // and for later frames of another size.
            converted.m_modelInputs[0].shape = shape;
            const Utility::ZavaVidModelConverter::Params params(converted, ZavaVid::Backend::CoreML, modelFile, 0,
                                                                ZavaVid::Options{});
            modelConverter->Convert(params, {});
            // Any other status leaves the network with the model it already holds, and update goes
            // on to predict with that.
            if (modelConverter->GetStatus(params) == Utility::ConversionStatus::Converted)
                network->LoadModel(modelConverter->GetConvertedModelFilePath(params), ZavaVid::Backend::CoreML,
                                   converted);
            return;
        }
        if (!loaded) {
            network->LoadModel(*stream, ZavaVid::Backend::DarIDO, modelParams);
            loaded = true;
        }
    }

    void update(const cv::Mat& frame) {
        frame.convertTo(input, CV_32F);
        // Columns come before rows: a 640 x 480 colour frame gives {640, 480, 3, 1}.
        const ZavaVid::TensorShape shape{input.cols, input.rows, input.channels(), 1};
        setUpNetwork(shape);
        ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap(shape, tensorFormat, input.data);
        ZavaVid::TensorMap outputs = network->Predict(tensor, true);
        const auto found = outputs.find(outputName);
        if (found == outputs.end())
            throw std::out_of_range("unordered_map::at: key not found");
        ZavaVid::Tensor output = found->second;
        if (!(output.GetFormat() == tensorFormat))
            output = ZavaVid::Tensor::ConvertToFormat(output, tensorFormat);
        const ZavaVid::TensorShape& outShape = output.GetShape();
        // A depth map has one value per pixel; other channel counts would be misread.
        if (outShape.channels != 1 || outShape.batch != 1)
            throw std::runtime_error("[VaroRA::Depth] the depth output must have one channel");
        // The view borrows the tensor's memory, so the values must be copied out before output
        // goes away; both branches below do that.
        const cv::Mat view(static_cast<int>(outShape.height), static_cast<int>(outShape.width), CV_32FC1,
                           output.GetData());
        // cv::exp reuses the buffer of depth when size and type match, so a Mat handed out earlier
        // then sees the new values, while clone allocates a new buffer.
        if (computeExponent)
            cv::exp(view, depth);
        else
            depth = view.clone();
    }

    std::unique_ptr<ZavaVid::ZavaVid> network;
    std::shared_ptr<File> modelFile;
    ZavaVid::TensorFormat tensorFormat{ZavaVid::Float32, ZavaVid::NHWC};
    ZavaVid::ModelParams modelParams;
    std::string configName;
    std::string outputName;
    cv::Mat depth;
    bool computeExponent = false;
    bool loaded = false;
    std::unique_ptr<Utility::ZavaVidModelConverter> modelConverter;
    cv::Mat input;
};

NeuralNetworkAlgorithm::NeuralNetworkAlgorithm(const std::shared_ptr<FileFactory>& files, const std::string& configName,
                                               const std::string& cachePath)
    : impl_(std::make_unique<Impl>(files, configName, cachePath)) {}

NeuralNetworkAlgorithm::~NeuralNetworkAlgorithm() = default;

void NeuralNetworkAlgorithm::Update(const cv::Mat& frame) { impl_->update(frame); }

cv::Mat NeuralNetworkAlgorithm::GetDepthMap() const { return impl_->depth; }

}  // namespace OE::Depth
