/*
 * Lifts 2D landmarks to 3D by feeding a sliding window of past frames to a network. Set-up runs in
 * a fixed order: configuration, sizes and buffer, network, then a check of the output size. Each
 * Lift normalises the current landmarks, puts them at the front of the track's history, writes the
 * window into the shared input buffer and hands the prediction to FillLandmarksFromTensor. The
 * hand variant reuses that path and replaces the normalisation and the reading of the output. The
 * history belongs to the track, but buffer and network belong to the lifter.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/Lifter/NeuralLifters.h"

#include <climits>
#include <cmath>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Lifter/LifterFactory.h"

namespace OE::ObjectTracker2D {

bool NeuralBasedLifterConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass) {
    jsonReader = reader;
    const JsonFileReader& r = *reader;
    jsonReaderRead(r, "use_confidence", useConfidence);
    jsonReaderRead(r, "landmark_labels_2d", landmarkLabels2d);
    coreMLMode = ConvertStringToCoreMLMode(jsonReaderGetString(r, "coreml_mode", ""));
    jsonReaderRead(r, "max_frames", maxFrames);
    jsonReaderRead(r, "landmark_labels_3d", landmarkLabels3d);
    jsonReaderRead(r, "model_name", modelName);
    jsonReaderRead(r, "net_input_name", netInputName);
    jsonReaderRead(r, "net_output_names", netOutputNames);
    jsonReaderRead(r, "normalize_by_y", normalizeByY);
    // An explicit backend list wins. Without one, an enabled Core ML mode selects Core ML alone,
    // and a disabled mode leaves the list empty.
    backendPriorityList.clear();
    const std::vector<std::string> names = jsonReaderGetVector(r, "backend_priority_list", {});
    if (!names.empty())
        backendPriorityList = MapToBackendTypes(names);
    else if (coreMLMode != Disabled)
        backendPriorityList = {ZavaVid::Backend::CoreML};
    // A zero window is refused because Lift trims the history to maxFrames and then needs at least
    // one entry in it.
    return maxFrames != 0 && !landmarkLabels2d.empty() && !landmarkLabels3d.empty() && !modelName.empty() &&
           !netInputName.empty() && !netOutputNames.empty();
}

bool NeuralLifterBase::Setup(const std::shared_ptr<FileFactory>& files,
                             const std::shared_ptr<ILifterSetupParameters>& params) {
    auto neural = std::dynamic_pointer_cast<NeuralLifterSetupParameters>(params);
    // The inner Setup is the virtual overload for neural parameters, so a derived lifter fills in
    // its configuration and sizes here. It has to come before SetupNetwork, which asks InputHeight
    // and InputChannels for those values.
    if (!neural || !files || !Setup(files, neural))
        return false;
    if (!SetupNetwork(files, neural->modelConverter))
        return false;
    // The lifter reads a fixed number of floats of its first output.
    if (!CheckNetworkOutputs(*network, InputWidth(), InputHeight(), {{config->netOutputNames.front(), OutputValues()}},
                             "NeuralLifterBase/Setup", InputChannels())) {
        // Dropped so that a failed set-up does not keep a network whose output is too small for
        // the lifter's reads.
        network.reset();
        return false;
    }
    return true;
}

bool NeuralLifterBase::SetupNetwork(const std::shared_ptr<FileFactory>& files,
                                    const std::shared_ptr<Utility::ZavaVidModelConverter>& converter,
                                    IConfig::CoreMLMode coreMLMode, const std::string& modelFile,
                                    const std::string& inputName, const std::vector<std::string>& outputNames) {
    if (!files)
        throw std::invalid_argument("[NeuralLifterBase/SetupNetwork] no file factory");
    NetworkRequest request;
    request.modelFile = modelFile;
    request.inputName = inputName;
    request.inputWidth = InputWidth();
    request.inputHeight = InputHeight();
    request.inputChannels = InputChannels();
    request.outputNames = outputNames;
    // The back ends come from the loaded configuration even when the caller passes its own model
    // and names, so config must exist before this call.
    request.backends = config->backendPriorityList;
    request.options.useCPUOnly = coreMLMode == IConfig::CPU;
    network = LoadNetworkOrThrow(*files, request, converter, "NeuralLifterBase/Setup");
    return true;
}

bool NeuralLifterBase::SetupNetwork(const std::shared_ptr<FileFactory>& files,
                                    const std::shared_ptr<Utility::ZavaVidModelConverter>& converter) {
    return SetupNetwork(files, converter, config->coreMLMode, config->modelName, config->netInputName,
                        config->netOutputNames);
}

bool NeuralLifterBase::Setup(const std::shared_ptr<FileFactory>&,
                             const std::shared_ptr<NeuralLifterSetupParameters>& params) {
    // Each set-up starts from a fresh configuration, so values of an earlier one cannot leak
    // through keys that are now absent.
    config = std::make_unique<NeuralBasedLifterConfig>();
    return params->configReader && config->Load(params->configReader, params->targetDeviceClass);
}

// The order follows the configured labels, not the map's iteration order, because a landmark's
// position decides which input channels it fills.
std::vector<Object::Landmark> NeuralLifterBase::GetLandmarksVector(const LandmarkMap& landmarks) const {
    std::vector<Object::Landmark> result;
    result.reserve(config->landmarkLabels2d.size());
    for (const std::string& name : config->landmarkLabels2d)
        result.push_back(landmarks.at(name));
    return result;
}

bool LifterInputFits(std::uint64_t maxFrames, std::uint64_t labelCount, int channelCount) {
    constexpr std::uint64_t LIMIT = std::uint64_t{1} << 31;
    // The counts are bounded first, so the 64-bit product cannot wrap for the 2 or 3 channels used
    // here. With 3 channels, 715827882 labels give 2147483646 and fit, while one more gives
    // 2147483649 and is refused.
    return maxFrames < LIMIT && labelCount < LIMIT &&
           labelCount * static_cast<std::uint64_t>(channelCount) <= static_cast<std::uint64_t>(INT_MAX);
}

bool SkeletonLifter::Setup(const std::shared_ptr<FileFactory>& files,
                           const std::shared_ptr<NeuralLifterSetupParameters>& params) {
    // This call creates config, which everything below reads.
    if (!NeuralLifterBase::Setup(files, params))
        return false;
    normalizeByY = config->normalizeByY;
    // Each landmark supplies x and y, plus its spread when confidence is in use.
    const int channels = config->useConfidence ? 3 : 2;
    // Refused before the buffer is made: its sizes are 32-bit.
    if (!LifterInputFits(config->maxFrames, config->landmarkLabels2d.size(), channels))
        return false;
    inputLandmarkCount = static_cast<int>(config->landmarkLabels2d.size());
    channelCount = channels;
    outputLandmarkCount = config->landmarkLabels3d.size();
    // One plane per channel, each holding the window's frames in a row. For 21 landmarks with 2
    // channels and 16 frames the sizes are 1, 42, 16, 1.
    const int sizes[] = {1, channelCount * inputLandmarkCount, static_cast<int>(config->maxFrames), 1};
    inputBuffer = cv::Mat(4, sizes, CV_32F, cv::Scalar(0));
    return outputLandmarkCount != 0 && inputLandmarkCount > 0;
}

// Works on its own copy, so the object's landmarks stay as fractions of the image. Both axes are
// divided by the same side, which preserves the pose's proportions. At 640 by 480 the corner (1,
// 1) becomes (1, 0.75) when dividing by the width, and about (1.33, 1) when dividing by the
// height.
LandmarkMap SkeletonLifter::NormalizeLandmarks(LandmarkMap landmarks, float w, float h) const {
    for (auto& [name, l] : landmarks) {
        const float X = l.x * w, Y = l.y * h;
        if (normalizeByY) {
            l.x = (X + X) / h - w / h;
            l.y = (Y + Y) / h - 1;
        } else {
            l.x = (X + X) / w - 1;
            l.y = (Y + Y) / w - h / w;
        }
    }
    return landmarks;
}

void SkeletonLifter::Lift(TrackObject& track, const IFilter::StateParams& params) {
    const LandmarkMap normalised =
        NormalizeLandmarks(track.object->landmarks, static_cast<float>(params.cols), static_cast<float>(params.rows));
    std::vector<Object::Landmark> current = GetLandmarksVector(normalised);
    auto& history = track.landmarksHistory;
    // The newest frame sits at the front, so trimming from the back discards the oldest.
    history.emplace_front(params.timestamp, std::move(current));
    while (history.size() > config->maxFrames)
        history.pop_back();
    const auto window = static_cast<int>(config->maxFrames);
    auto* buffer = reinterpret_cast<float*>(inputBuffer.data);
    // Offsets in size_t: channels x window may pass INT_MAX.
    const auto rows = static_cast<std::size_t>(window);
    const auto channels = static_cast<std::size_t>(channelCount);
    for (std::size_t v = 0; v < rows; ++v) {
        // A history shorter than the window is padded by repeating its oldest frame. With a window
        // of 4 and two frames, row 3 gets the newest and rows 2, 1 and 0 all get the older one.
        const auto& landmarks = history[std::min(v, history.size() - 1)].second;
        const std::size_t row = rows - 1 - v;
        for (std::size_t j = 0; j < static_cast<std::size_t>(inputLandmarkCount); ++j) {
            const Object::Landmark& l = landmarks[j];
            // The index is channel times window plus row. With 2 channels and a window of 4, y of
            // landmark 1 in the newest row goes to (2 * 1 + 1) * 4 + 3 = 15.
            buffer[(channels * j) * rows + row] = l.x;
            buffer[(channels * j + 1) * rows + row] = l.y;
            if (channels == 3)
                buffer[(channels * j + 2) * rows + row] = l.spread;
        }
    }
    ZavaVid::Tensor input = ZavaVid::Tensor::Wrap({1, window, channelCount * inputLandmarkCount, 1},
                                                  {ZavaVid::Float32, ZavaVid::NCHW}, inputBuffer.data);
    ZavaVid::TensorMap outputs = network->Predict(input, true);
    const ZavaVid::Tensor& output = outputs.at(config->netOutputNames.front());
    // Checks the tensor actually returned, since FillLandmarksFromTensor reads through a raw
    // pointer without bounds. OutputValues is virtual, so the limit matches the lifter in use.
    if (ElementCount(output) < OutputValues())
        throw std::runtime_error("[SkeletonLifter/Lift] output smaller than the 3D landmarks");
    // The reader expects plain floats, hence the conversion. The converted tensor is a temporary
    // that lives until the call returns, so its data pointer must not be kept.
    FillLandmarksFromTensor(ZavaVid::Tensor::ConvertToFormat(output, {ZavaVid::Float32, ZavaVid::NHWC}), track.object);
}

void SkeletonLifter::FillLandmarksFromTensor(const ZavaVid::Tensor& output, const std::shared_ptr<Object>& object) {
    const auto* o = reinterpret_cast<const float*>(output.GetData());
    // Three consecutive floats belong to each label, in configured order: label 2 reads values 6,
    // 7 and 8.
    for (std::size_t i = 0; i < outputLandmarkCount; ++i)
        object->landmarks3D[config->landmarkLabels3d[i]] = {o[3 * i], o[3 * i + 1], o[3 * i + 2]};
}

bool HandLifter::Setup(const std::shared_ptr<FileFactory>& files,
                       const std::shared_ptr<NeuralLifterSetupParameters>& params) {
    // Must come first, because the hand keys below are read through the config it creates.
    if (!SkeletonLifter::Setup(files, params))
        return false;
    const JsonFileReader& r = *config->jsonReader;
    jsonReaderRead(r, "reference_vector_start_landmark_name", referenceStartName);
    jsonReaderRead(r, "reference_vector_end_landmark_name", referenceEndName);
    jsonReaderRead(r, "2d_normalization_factor", normalizationFactor);
    // The factor is a divisor in NormalizeLandmarks, so zero and negative values are refused.
    return !referenceStartName.empty() && !referenceEndName.empty() && normalizationFactor > 0;
}

LandmarkMap HandLifter::NormalizeLandmarks(LandmarkMap landmarks, float w, float h) const {
    // Scaled to pixels first, so that the reference length is measured with the same unit on both
    // axes.
    for (auto& [name, l] : landmarks) {
        l.x *= w;
        l.y *= h;
    }
    // Copies, not references: the loop below also rewrites the start landmark's own entry, and a
    // reference would shift the origin for the landmarks visited after it.
    const Object::Landmark start = landmarks.at(referenceStartName);
    const Object::Landmark end = landmarks.at(referenceEndName);
    // The reference vector ends up with length 1 / normalizationFactor. For a start at (100, 100),
    // an end at (100, 200) and a factor of 2, f is 1/200 and the end maps to (0, 0.5).
    const float f = 1.0f / (std::sqrt((end.y - start.y) * (end.y - start.y) + (end.x - start.x) * (end.x - start.x)) *
                            normalizationFactor);
    for (auto& [name, l] : landmarks) {
        l.x = (l.x - start.x) * f;
        l.y = (l.y - start.y) * f;
    }
    return landmarks;
}

void HandLifter::FillLandmarksFromTensor(const ZavaVid::Tensor& output, const std::shared_ptr<Object>& object) {
    const auto* o = reinterpret_cast<const float*>(output.GetData());
    for (std::size_t i = 0; i < outputLandmarkCount; ++i) {
        const std::string& name = config->landmarkLabels3d[i];
        const Object::Landmark& l = object->landmarks[name];
        // The network gives one float per label here, used as depth. The x and y are the object's
        // own image fractions, because Lift normalised just a copy.
        object->landmarks3D[name] = {l.x, l.y, o[i]};
    }
}

// Each entry builds a new lifter per call, so tracks logics do not share buffers or networks
// through the registry.
LifterFactory::LifterFactory()
    : registry_({
          {"skeleton", [] { return std::unique_ptr<ILifter>(std::make_unique<SkeletonLifter>()); }},
          {"hand", [] { return std::unique_ptr<ILifter>(std::make_unique<HandLifter>()); }},
      }) {}

const LifterFactory& LifterFactory::Instance() {
    // Created on first use, with thread-safe initialisation, and never deleted, so the registry
    // stays usable while other static objects are destroyed.
    static const LifterFactory* const instance = new LifterFactory();
    return *instance;
}

}  // namespace OE::ObjectTracker2D
