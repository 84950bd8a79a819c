/*
 * Sets up the segmentation system from a model configuration and decides when it can be used. Init
 * reads and checks the configuration, picks a backend, works out the image sizes, may start a
 * conversion of the model, and loads it. Registering labels afterwards moves the state past
 * loaded, which together with a usable size makes the system available.
 * UseConvertedModelIfAvailable later swaps in the converted network, which arrives through a
 * callback and an atomic status. The public System class forwards each call to a shared Impl.
 */
#include "src/OE/Segmentation/SegmentationSystem.h"

#include <algorithm>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Segmentation/ModelConfig.h"
#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"
#include "src/ZavaVid/ModelDescriptions.h"

namespace OE::Segmentation {

using namespace SegmentationConstants;

namespace {

void logError(const char* function, unsigned line, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, SOURCE, function, line, text);
}

// roundUp(455, 16) gives 470 - (470 % 16) = 464; the multiple must be above 0.
int roundUp(int value, int multiple) { return (value + multiple - 1) - ((value + multiple - 1) % multiple); }

// Names not listed here give None, which Init skips, so a configuration may name modes this code
// does not know.
int inferenceModeFromName(const std::string& name) {
    using M = System::GlobalParams;
    if (name == "darido")
        return M::Darido;
    if (name == "coreml_cpu_only" || name == "coreml_cpu_test")
        return M::CoreMLCpuOnly;
    if (name == "coreml_cpu_gpu")
        return M::CoreMLCpuGpu;
    if (name == "mace_gpu")
        return M::MaceGpu;
    if (name == "hexagon")
        return M::Hexagon;
    return M::None;
}

// Entry k (counted from the end by inputSizeIndex) of a list, or nothing
// when the index leaves the list.
bool sizeListEntry(const std::vector<int>& list, int count, int inputSizeIndex, int& value) {
    // Index 0 means the last entry: with count 3, index 0 gives entry 2, index 2 gives entry 0,
    // and index 3 gives -1 and is refused. The count comes from the caller, so this list itself
    // may be shorter.
    const int k = count - 1 - inputSizeIndex;
    if (k < 0 || k >= count || k >= static_cast<int>(list.size()))
        return false;
    value = list[static_cast<size_t>(k)];
    return true;
}

}  // namespace

// Scales the image so that its shorter side becomes shortSide, and rounds only the longer side up.
// For 1280x720, shortSide 256 and multiple 16, 256 * 1280 / 720 is 455, rounded to 464, which
// gives 464x256. Width and height must be above 0, as the code divides by one of them.
System::Size System::Impl::GetTargetImageSizePadded(int width, int height, int shortSide, int multiple) const {
    if (height < width)
        return {roundUp(shortSide * width / height, multiple), shortSide};
    return {shortSide, roundUp(shortSide * height / width, multiple)};
}

System::Impl::Impl(const GlobalParams& params)
    : globalParams(params), threadPool(std::make_unique<PlatformSpecific::iOS::ThreadPool>(1)) {
    // The list starts with one 2x3 identity, a transform that moves nothing.
    affineMatrices.matrices.push_back(cv::Mat::eye(2, 3, CV_32F));
}

System::Impl::~Impl() {
    // Never wait here: the last reference may be dropped by the worker's own
    // task, and the caller's thread must not block on a running prediction.
    PlatformSpecific::iOS::ThreadPool::retire(std::move(threadPool));
    maskPostProcessors.clear();
}

// Init returns no value, so a failure shows only in the state and the log. With StateFirst the
// state already reads as failed while the message is being logged; the end state is the same
// either way.
void System::Impl::FailInit(const std::string& message, FailOrder order) {
    if (order == FailOrder::StateFirst)
        state = STATE_FAILED;
    logError("Init", __LINE__, message);  // verbatim: paths may hold a per cent sign
    state = STATE_FAILED;
}

int System::Impl::GetBackendType(int mode) {
    switch (mode) {
        case GlobalParams::Darido: return ZavaVid::Backend::DarIDO;
        // Both modes share one backend; Init tells them apart by setting useCPUOnly in the network
        // options.
        case GlobalParams::CoreMLCpuOnly:
        case GlobalParams::CoreMLCpuGpu: return ZavaVid::Backend::CoreML;
        case GlobalParams::MaceGpu: return ZavaVid::Backend::MACE;
        case GlobalParams::Hexagon: return ZavaVid::Backend::HEXAGON;
        default: return 0;
    }
}

// May be called again to change the configuration: it first drops the network, the filter and the
// label maps of the previous run. Each failed check ends in FailInit and an early return, and only
// a full pass reaches STATE_LOADED. Labels have to be registered after it before the system can
// become available.
void System::Impl::Init(const GlobalParams& params, std::shared_ptr<FileFactory> fileFactory,
                        const std::string& configName) {
    globalParams = params;
    systemAvailable = false;

    network.reset();
    // Dropped without waiting: a prediction left running keeps the frame it was given.
    pendingPrediction = {};
    launchFrames.clear();
    opticalFlowSystem.reset();
    flow = nullptr;
    rawMasksUpdated = false;
    masksReplaced = true;
    // Dropped so that the next guided read builds a filter with the settings of the new
    // configuration.
    guidedFilter = {};
    guidedFilterOutput.release();
    labelStringToIndex.clear();
    inverseLabels.clear();
    combinedLabels.clear();

    auto config = ModelConfigLoader(fileFactory, configName).Load();
    if (!config) {
        FailInit("[VARORA] Segmentation System::Impl::Init failed to open model config\n");
        return;
    }
    syncInputSizes = config->syncInputSizes;
    asyncInputSizes = config->asyncInputSizes;
    horizonAlignmentEnabled = config->horizonAlignmentEnabled;
    previousMaskLabels = config->previousMasksForInference;
    labelStringToIndex = config->labelStringToIndex;
    supportedLabelNames = config->supportedLabelNames;
    inverseLabels = config->inverseLabels;
    combinedLabels = config->combinedLabels;

    // The lists are indexed directly by the selection, and the sizes divide:
    // refuse what would read past a list or divide by zero.
    const int count = static_cast<int>(syncInputSizes.size());
    // Position in the size lists and, if the configuration has one, in the list of model files, so
    // size and model belong together.
    const int k = count - 1 - globalParams.inputSizeIndex;
    int selected = -1;
    const auto& sizes = globalParams.runSystemAsync ? asyncInputSizes : syncInputSizes;
    // Both size lists must hold the entry, whichever mode is set; the value left in `selected` is
    // replaced below by the one from the list in use.
    if (!sizeListEntry(syncInputSizes, count, globalParams.inputSizeIndex, selected) ||
        !sizeListEntry(asyncInputSizes, count, globalParams.inputSizeIndex, selected) ||
        (config->hasModelFileList && k >= static_cast<int>(config->modelFileList.size()))) {
        FailInit("[VARORA] Segmentation System::Impl::Init input size index outside the configured lists\n");
        return;
    }
    selected = sizes[static_cast<size_t>(k)];
    // A size of -1 passes as \"no size\"; any other value below 1 is refused.
    if (globalParams.imageWidth <= 0 || globalParams.imageHeight <= 0 || config->inputSizeFactor <= 0 ||
        (selected != -1 && selected <= 0) ||
        (globalParams.guidedFilterUsed && globalParams.guidedFilterResizeDim <= 0)) {
        FailInit("[VARORA] Segmentation System::Impl::Init invalid image size, input size or size factor\n");
        return;
    }

    const std::string modelPath =
        config->hasModelFileList ? config->modelFileList[static_cast<size_t>(k)] : config->modelFile;
    inputName = "data";
    // Only the first configured output is used, and RunNetworkPrediction looks the scores up under
    // this name.
    outputName = config->outputNames.empty() ? "prob" : config->outputNames.front();
    imageScale = config->imageScale;
    imageMean = cv::Scalar(0, 0, 0, 0);
    // At most three means are taken; channels without one keep 0, so nothing is subtracted from
    // them.
    for (size_t c = 0; c < 3 && c < config->imageMean.size(); ++c)
        imageMean[static_cast<int>(c)] = config->imageMean[c];
    cropPoint = cv::Point(config->cropPoint.size() > 0 ? config->cropPoint[0] : 0,
                          config->cropPoint.size() > 1 ? config->cropPoint[1] : 0);
    resizeDim = selected;
    inputSizeFactor = config->inputSizeFactor;

    inferenceMode = GlobalParams::None;
    targetBackend = 0;
    // The list is in order of preference: the first known mode whose backend this device supports
    // wins.
    for (const std::string& name : config->inferenceModePriority) {
        const int mode = inferenceModeFromName(name);
        if (mode == GlobalParams::None)
            continue;
        const int backend = GetBackendType(mode);
        if (ZavaVid::DoesSupportBackend(static_cast<ZavaVid::Backend::Type>(backend))) {
            inferenceMode = mode;
            targetBackend = backend;
            break;
        }
    }
    if (inferenceMode == GlobalParams::None) {
        FailInit(
            "[VARORA] Segmentation System::Impl::Init ZavaVid model converterunsupported zavavid conversion type\n",
            FailOrder::StateFirst);
        return;
    }

    const int width = globalParams.imageWidth, height = globalParams.imageHeight;
    // With no size (-1) the system never becomes available; the sizes only answer CheckIfInputSizeMatches.
    resizedSize = GetTargetImageSizePadded(width, height, resizeDim, sizeAlignment);
    // Same target side as resizedSize but rounded to the network's own multiple;
    // RunNetworkPrediction pads its input to this size.
    networkInputSize = GetTargetImageSizePadded(width, height, resizeDim, inputSizeFactor);
    systemInputSize =
        globalParams.guidedFilterUsed
            ? GetTargetImageSizePadded(width, height, globalParams.guidedFilterResizeDim, GUIDED_FILTER_MULTIPLE)
            : resizedSize;

    dnnOptions.cacheDirectory = globalParams.conversionCachePath;

    // The converter and result of an earlier Init are let go before the status is reset, so that
    // they aren't taken for this model's.
    modelConverter.reset();
    convertedDnn.reset();
    conversionStatus.store(0, std::memory_order_release);
    bool conversionStarted = false;
    const auto target = static_cast<ZavaVid::Backend::Type>(targetBackend);
    // A conversion needs a cache directory and a backend that supports both running and converting
    // models; otherwise the model is used as it is.
    if (!globalParams.conversionCachePath.empty() && ZavaVid::DoesSupportBackend(target) &&
        ZavaVid::DoesSupportModelConversion(target)) {
        if (inferenceMode == GlobalParams::CoreMLCpuOnly)
            dnnOptions.useCPUOnly = true;
        modelConverter = std::make_shared<Utility::ZavaVidModelConverter>(globalParams.conversionCachePath, true);
        std::shared_ptr<File> convertedFile(fileFactory->CreateFile(modelPath));
        if (!convertedFile) {
            FailInit("[VARORA] Segmentation System::Impl::Init failed to open modile file\n", FailOrder::StateFirst);
            return;
        }
        ZavaVid::ModelParams description;
        ZavaVid::makeSingleInputDnnModel(
            description,
            {networkInputSize.first, networkInputSize.second, 3 + static_cast<int>(previousMaskLabels.size()), 1},
            inputName, {outputName});
        Utility::ZavaVidModelConverter::Params request(description, target, convertedFile, CONVERSION_FLAGS,
                                                       dnnOptions);
        // The callback holds only a weak reference, so a conversion that ends late neither keeps
        // the system alive nor touches a destroyed one. This requires the Impl to be owned by a
        // shared_ptr, as the facade does.
        std::weak_ptr<Impl> weakSelf = weak_from_this();
        modelConverter->Convert(
            request, [weakSelf](const std::string&, std::unique_ptr<ZavaVid::ZavaVid> converted,
                                const Utility::ZavaVidModelConverter::Params&, Utility::ConversionStatus status) {
                if (auto self = weakSelf.lock()) {
                    // The network must be stored before the status: the release store here pairs
                    // with the acquire load in UseConvertedModelIfAvailable, so a reader that sees
                    // the status also sees the network.
                    self->convertedDnn = std::move(converted);
                    self->conversionStatus.store(static_cast<std::uint8_t>(status), std::memory_order_release);
                }
            });
        conversionStarted = true;
    }

    // Kept as a member because LoadUnconvertedModel may have to open it again later.
    modelFile = fileFactory->CreateFile(modelPath);
    if (!modelFile) {
        FailInit(MODEL_FILE_UNOPENED);
        return;
    }
    currentBackend = ZavaVid::Backend::DarIDO;
    auto stream = modelFile->OpenStream();
    if (!stream) {
        FailInit(MODEL_FILE_UNOPENED);
        return;
    }
    // When the configuration asks to wait and a conversion is running, `network` stays null until
    // UseConvertedModelIfAvailable fills it.
    if (!(config->waitForModelConversion && conversionStarted)) {
        network = std::make_unique<ZavaVid::ZavaVid>(dnnOptions);
        network->LoadModel(*stream, ZavaVid::Backend::DarIDO, inputName, std::vector<std::string>{outputName});
    }

    modelName = config->modelName;
    // Set only once all that can fail has succeeded; RegisterMaskLabelWithParams ignores calls
    // made in a lower state.
    state = STATE_LOADED;
    {
        // Masks of the previous configuration must not be served under the new one, and readers
        // look at these tables under the same mutex.
        std::lock_guard guard(mutex);
        propagatedMasks.clear();
        rawMasks.clear();
        returnedMasks.clear();
        pendingSegmentTimes.clear();
    }
    performanceMetrics.segment.clear();
    performanceMetrics.opticalFlow.clear();
    performanceMetrics.update.clear();
    performanceMetrics.guidedFilter.clear();
    performanceMetrics.postProcess.clear();
    performanceMetrics.getMask.clear();
}

void System::Impl::LoadUnconvertedModel() {
    // The network is in place before its load: should the load fail, every
    // later prediction fails on the model-less network and tells the caller,
    // where an empty one would quietly predict nothing.
    network = std::make_unique<ZavaVid::ZavaVid>(dnnOptions);
    // A null file and a stream that won't open end the same way, in the exception below.
    auto stream = modelFile ? modelFile->OpenStream() : nullptr;
    if (!stream)
        throw std::runtime_error("[VARORA] Segmentation System::Impl unable to open model file");
    network->LoadModel(*stream, ZavaVid::Backend::DarIDO, inputName, std::vector<std::string>{outputName});
}

// Looks whether the conversion has finished and, if so, acts on its result once. It does not wait:
// while no result is in, it returns and the current network stays in use.
void System::Impl::UseConvertedModelIfAvailable() {
    if (currentBackend == targetBackend || !modelConverter)
        return;
    const auto status = static_cast<Utility::ConversionStatus>(conversionStatus.load(std::memory_order_acquire));
    if (status == Utility::ConversionStatus::NotRequested)
        return;
    // Dropping the converter makes the first test return at later calls, so a result is handled
    // only once.
    modelConverter.reset();
    // If the conversion failed but an unconverted network is already loaded, neither branch runs
    // and that network stays.
    if (status == Utility::ConversionStatus::Converted && convertedDnn) {
        currentBackend = targetBackend;
        network = std::move(convertedDnn);
    } else if (!network) {
        // Failed, or a success without a network: a system waiting for the
        // conversion would otherwise never predict.
        LoadUnconvertedModel();
    }
}

// Two conditions must hold: a usable input size and a state past STATE_LOADED. It has to be called
// again whenever one of them changes, as IsSystemAvailable only returns the stored answer.
bool System::Impl::UpdateSystemAvailability() {
    systemAvailable = resizeDim != -1 && state.load() > STATE_LOADED;
    return systemAvailable;
}

// Changes the settings without reloading the model. Only resizeDim is worked out anew;
// resizedSize, networkInputSize and systemInputSize keep the values from Init.
void System::Impl::SetGlobalParams(const GlobalParams& params) {
    globalParams = params;
    const int count = static_cast<int>(syncInputSizes.size());
    const auto& sizes = globalParams.runSystemAsync ? asyncInputSizes : syncInputSizes;
    int selected = -1;
    // An index outside the list or a size of 0 or below ends as -1, which makes the system
    // unavailable instead of failing.
    if (!sizeListEntry(sizes, count, globalParams.inputSizeIndex, selected) || selected == 0 || selected < -1)
        selected = -1;
    resizeDim = selected;
    bool guided = params.guidedFilterUsed;
    {
        std::lock_guard guard(mutex);
        // A registered label that needs the guided filter keeps guidedFilterUsed on, even if the
        // new settings switch it off.
        for (const auto& [label, p] : maskParams)
            guided = guided || p.guidedFilterEnabled;
    }
    globalParams.guidedFilterUsed = guided;
    UpdateSystemAvailability();
}

// Tells whether a frame of this size would lead to the same input size that Init worked out.
// Frames of equal proportions match: with short side 256 and multiple 16, both 1280x720 and
// 1920x1080 give 464x256.
bool System::Impl::CheckIfInputSizeMatches(int rows, int cols, bool guided) const {
    const int shortSide = guided ? globalParams.guidedFilterResizeDim : resizeDim;
    const int multiple = guided ? GUIDED_FILTER_MULTIPLE : sizeAlignment;
    // The rule divides by the frame's sides.
    if (rows <= 0 || cols <= 0)
        return false;
    // The parameters come as rows and columns, while the size rule takes the width first.
    return GetTargetImageSizePadded(cols, rows, shortSide, multiple) == systemInputSize;
}

void System::Impl::SetDeviceInfo(const DeviceInfo& info) { deviceInfo = info; }
// Returns the live settings: guidedFilterUsed in them may differ from what the caller passed,
// since registering labels sets it from their settings.
const System::GlobalParams& System::Impl::GetGlobalParams() const { return globalParams; }
// A reference to the series still being filled, not a snapshot; later mask reads add to it.
const System::PerformanceMetrics& System::Impl::GetPerformanceMetrics() const { return performanceMetrics; }
const std::string& System::Impl::GetModelName() const { return modelName; }
bool System::Impl::IsLabelSupported(const std::string& label) const { return supportedLabelNames.count(label) != 0; }
const std::set<std::string>& System::Impl::GetSupportedLabelNames() const { return supportedLabelNames; }
const std::map<std::string, int>& System::Impl::GetLabelStringToIndexMap() const { return labelStringToIndex; }
// Stays false after Init alone, until labels are registered.
bool System::Impl::IsSystemAvailable() const { return systemAvailable; }
int System::Impl::GetResizeDim() const { return resizeDim; }
System::Size System::Impl::GetSystemInputSize() const { return systemInputSize; }

// Facade.

System::System(const GlobalParams& params) : impl_(std::make_shared<Impl>(params)) {}
// Drops only the facade's reference: a conversion callback that has locked the Impl at that moment
// keeps it alive until it returns.
System::~System() = default;

void System::Init(const GlobalParams& params, std::shared_ptr<FileFactory> fileFactory, const std::string& configName) {
    impl_->Init(params, std::move(fileFactory), configName);
}
// Comes after Init: before a model is loaded the call is ignored without an error.
void System::RegisterMaskLabelWithParams(const std::vector<std::string>& labels,
                                         const std::vector<MaskParams>& params) {
    impl_->RegisterMaskLabelWithParams(labels, params);
}
void System::SetDeviceInfo(const DeviceInfo& info) { impl_->SetDeviceInfo(info); }
void System::SetLandmarks(const cv::Point2f& first, const cv::Point2f& second) { impl_->SetLandmarks(first, second); }
void System::Update(const cv::Mat& colour, const cv::Mat& grey) { impl_->Update(colour, grey); }
cv::Mat System::GetMask(const std::string& label) { return impl_->GetMask(label); }
float System::GetMaskPixelPercentage(const std::string& label) { return impl_->GetMaskPixelPercentage(label); }
void System::SetGlobalParams(const GlobalParams& params) { impl_->SetGlobalParams(params); }
const System::GlobalParams& System::GetGlobalParams() const { return impl_->GetGlobalParams(); }
const System::PerformanceMetrics& System::GetPerformanceMetrics() const { return impl_->GetPerformanceMetrics(); }
const std::string& System::GetModelName() const { return impl_->GetModelName(); }
bool System::IsLabelSupported(const std::string& label) const { return impl_->IsLabelSupported(label); }
const std::set<std::string>& System::GetSupportedLabelNames() const { return impl_->GetSupportedLabelNames(); }
const std::map<std::string, int>& System::GetLabelStringToIndexMap() const { return impl_->GetLabelStringToIndexMap(); }
bool System::IsSystemAvailable() const { return impl_->IsSystemAvailable(); }
int System::GetResizeDim() const { return impl_->GetResizeDim(); }
System::Size System::GetSystemInputSize() const { return impl_->GetSystemInputSize(); }
// Rows come first here, unlike the Size values, which hold the width first.
bool System::CheckIfInputSizeMatches(int rows, int cols, bool guided) const {
    return impl_->CheckIfInputSizeMatches(rows, cols, guided);
}

}  // namespace OE::Segmentation
