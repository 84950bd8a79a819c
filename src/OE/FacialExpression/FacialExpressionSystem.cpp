#include "src/OE/FacialExpression/FacialExpressionSystem.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <utility>

#include "src/OE/Common/IConfig.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Debug/ThreadPool.h"
#include "src/OE/FacialExpression/internal/FacialExpressionSystemImpl.h"
#include "src/OE/NeuralEffect/AlignerParameters.h"
#include "src/OE/NeuralEffect/FolderFileName.h"
#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/ZavaVid/ModelDescriptions.h"

namespace OE::FacialExpression {

namespace {

constexpr const char* CONFIG_FILE = "config.json";
constexpr const char* MODEL_REFUSAL = "[VaroRA::FacialExpression] Unable to open model";

}  // namespace

System::Impl::Impl(bool async, std::string cache) : runAsync(async), cacheDirectory(std::move(cache)) {
    if (runAsync)
        threadPool = std::make_unique<PlatformSpecific::iOS::ThreadPool>(1);
}

System::Impl::~Impl() {
    if (!threadPool)
        return;
    // Stopping waits for the queued tasks (which find this object gone); the
    // pool is retired on a thread of its own, so that destruction never waits,
    // also when it runs on the worker at the end of a task, and that thread is
    // joined before the process's statics go.
    PlatformSpecific::iOS::ThreadPool::retire(std::move(threadPool));
}

std::uint8_t System::Impl::coreMlModeFromString(const std::string& text) {
    static const std::map<std::string, std::uint8_t> MODES{
        {"Disabled", 0}, {"CPUOnly", 1}, {"CPUAndGPU", 2}, {"Auto", 3}};
    const auto found = MODES.find(text);
    return found == MODES.end() ? 0 : found->second;
}

void System::Impl::initIfNecessary(const std::shared_ptr<FileFactory>& files) {
    if (!files || state.load() != SystemState::NOT_INITIALISED)
        return;
    state.exchange(SystemState::INITIALISING);
    const std::weak_ptr<Impl> weakSelf = shared_from_this();
    if (runAsync) {
        // Nobody waits for this future: a failed set-up leaves the system unavailable.
        (void)threadPool->enqueue([weakSelf, files](int) { initTask(weakSelf, files); });
    } else {
        initTask(weakSelf, files);
    }
}

void System::Impl::initTask(const std::weak_ptr<Impl>& weakSelf, const std::shared_ptr<FileFactory>& files) {
    const std::shared_ptr<Impl> self = weakSelf.lock();
    if (!self)
        return;
    self->setUp(*files);
}

void System::Impl::setUp(FileFactory& files) {
    // A factory may have no file to give; that is an unreadable configuration.
    std::unique_ptr<File> configFile = files.CreateFile(CONFIG_FILE);
    if (!configFile)
        throw std::runtime_error("Could not open JSON file");
    const JsonFileReader root(*configFile);
    const JsonFileReader section = jsonReaderChild(root, "zavaVidOptions");

    ZavaVid::Options options;
    if (Detail::jsonMember(section, "mean")) {
        options.mean = jsonReaderGetFloatVector(section, "mean", {});
        options.enableMeanSubtraction = true;
    }
    if (Detail::jsonMember(section, "scale")) {
        options.scale = jsonReaderGetFloat(section, "scale", 0.0f);
        options.enableScale = true;
    }

    std::lock_guard modelLock(modelMutex);
    coreMlMode = coreMlModeFromString(jsonReaderGetString(root, "coreMlMode", ""));
    options.useCPUOnly = coreMlMode == 1;
    network = std::make_unique<ZavaVid::ZavaVid>(options);

    const std::string inputName = jsonReaderGetString(section, "input", "");
    const std::vector<std::string> outputNames = jsonReaderGetVector(section, "outputs", {});
    ZavaVid::makeSingleInputDnnModel(modelParams, {0, 0, 0, 0}, inputName, outputNames);
    if (modelParams.m_modelOutputs.empty())
        throw std::runtime_error("[VaroRA::FacialExpression] \"outputs\" names no network output");

    // The name comes with the lens's configuration and the factory joins it to the lens's
    // folder as it is, so it must stay inside that folder (no name opens no file, below).
    std::string modelName = jsonReaderGetString(root, "modelName", "");
    if (!modelName.empty())
        modelName =
            NeuralEffect::folderFileName(modelName, "[VaroRA::FacialExpression] file name outside the model folder: ");
    const std::shared_ptr<File> modelFile(files.CreateFile(modelName));
    if (!modelFile)
        throw std::runtime_error(MODEL_REFUSAL);
    std::string convertedPath;
    if (ZavaVid::DoesSupportCoreML() && coreMlMode != 0 && !cacheDirectory.empty()) {
        Utility::ZavaVidModelConverter converter(cacheDirectory, false);
        const Utility::ZavaVidModelConverter::Params params(modelParams, ZavaVid::Backend::CoreML, modelFile, 0,
                                                            ZavaVid::Options{});
        converter.Convert(params, {});
        if (converter.GetStatus(params) == Utility::ConversionStatus::Converted)
            convertedPath = converter.GetConvertedModelFilePath(params);
        else
            OE_LOG(LogLevel::ERROR, "FacialExpressionSystem: converted CoreML model is not ready");
    }
    if (!convertedPath.empty()) {
        network->LoadModel(convertedPath, ZavaVid::Backend::CoreML, modelParams);
    } else {
        std::unique_ptr<std::istream> stream = modelFile->Exists() ? modelFile->OpenStream() : nullptr;
        if (!stream || !*stream)
            throw std::runtime_error(MODEL_REFUSAL);
        network->LoadModel(*stream, ZavaVid::Backend::DarIDO, modelParams);
    }

    isInputGrayscale = jsonReaderGetBool(root, "isInputGrayscale", false);
    // A count the channel matching has no conversion to (0 when the key is missing)
    // fails each face that reaches the network, with the matching's own error.
    inputChannelCount = jsonReaderGetInt(root, "inputChannelCount", 0);

    const auto alignerParameters =
        std::make_shared<NeuralEffect::AlignerParameters>(jsonReaderChild(root, "imageAlignerParameters"));
    aligner = std::make_unique<NeuralEffect::VLDuvaZezovAlignImage>(alignerParameters, nullptr);
    minFaceInImageRatio = jsonReaderGetFloat(root, "minFaceInImageRatio", 0.0f);

    const Padding padding = jsonReaderGetPadding(root, "inputCropPadding", Padding{});
    const int side = alignerParameters->targetSize;
    inputCrop =
        cv::Rect(padding.left, padding.top, side - padding.left - padding.right, side - padding.top - padding.bottom);

    labels = jsonReaderGetLabelVector(root, "labels", {});
    std::stable_sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) { return a.index < b.index; });
    state.exchange(SystemState::READY);
}

void System::Impl::process(InputData&& input) {
    if (state.load() != SystemState::READY)
        return;
    InputData frame = std::move(input);
    if (!runAsync) {
        classifyTask(shared_from_this(), frame);
        return;
    }
    if (pendingTask.valid()) {
        if (pendingTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;  // a frame is still running: this one is dropped
        std::future<bool> finished = std::move(pendingTask);
        finished.get();
    }
    // The task shares the picture's header: a caller passing memory the
    // matrix does not own keeps it unchanged until a later call finds the task
    // finished.
    const std::weak_ptr<Impl> weakSelf = shared_from_this();
    pendingTask = threadPool->enqueue([weakSelf](int, const InputData& data) { return classifyTask(weakSelf, data); },
                                      std::move(frame));
}

void System::Impl::restart() {
    std::lock_guard lock(resultsMutex);
    facialExpressions.clear();
}

std::vector<FacialExpressionType> System::Impl::getFacialExpressionDescriptors() const {
    std::lock_guard lock(resultsMutex);
    return facialExpressions;
}

System::System(bool runAsync, const std::string& cacheDirectory)
    : impl(std::make_shared<Impl>(runAsync, cacheDirectory)) {}

System::~System() = default;

void System::initIfNecessary(const std::shared_ptr<FileFactory>& files) { impl->initIfNecessary(files); }

void System::process(InputData&& input) { impl->process(std::move(input)); }

void System::restart() { impl->restart(); }

std::vector<FacialExpressionType> System::getFacialExpressionDescriptors() const {
    return impl->getFacialExpressionDescriptors();
}

}  // namespace OE::FacialExpression
