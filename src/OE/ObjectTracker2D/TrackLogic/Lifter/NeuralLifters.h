#pragma once
// The neural lifters: a window of a track's past 2D landmarks goes through a
// small network to 3D landmarks. The skeleton lifter predicts x, y and z of
// each output landmark from landmarks mapped to [-1, 1] along one image axis;
// the hand lifter predicts depth only, from landmarks relative to a
// reference vector between two hand landmarks, and keeps the object's x, y.

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/NeuralNetwork.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Lifter/ILifter.h"

namespace OE::ObjectTracker2D {

// Read straight from the "lifter" section (no device-class layering).
class NeuralBasedLifterConfig : public IConfig {
public:
    // True only with a window, both label lists, a model, an input and an output name.
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    bool useConfidence = false;
    std::vector<std::string> landmarkLabels2d;
    std::uint64_t maxFrames = 0;
    std::vector<std::string> landmarkLabels3d;
    std::string modelName;
    std::vector<std::string> netOutputNames;
    std::string netInputName;
    CoreMLMode coreMLMode = Disabled;
    std::vector<ZavaVid::Backend::Type> backendPriorityList;
    bool normalizeByY = false;
    std::shared_ptr<JsonFileReader> jsonReader;
};

using LandmarkMap = std::unordered_map<std::string, Object::Landmark>;

class NeuralLifterBase : public ILifter {
public:
    // False for parameters of another kind, a rejected configuration, a model
    // that does not load or an output smaller than the lifter reads.
    bool Setup(const std::shared_ptr<FileFactory>& files,
               const std::shared_ptr<ILifterSetupParameters>& params) override;
    virtual bool Setup(const std::shared_ptr<FileFactory>& files,
                       const std::shared_ptr<NeuralLifterSetupParameters>& params);
    virtual LandmarkMap NormalizeLandmarks(LandmarkMap landmarks, float width, float height) const = 0;
    virtual void FillLandmarksFromTensor(const ZavaVid::Tensor& output, const std::shared_ptr<Object>& object) = 0;

    // Loads the model (converted when the converter finishes a conversion for
    // the first supported back end at once, else on the CPU engine) as the
    // lifter's network. Always true: a missing model file throws
    // std::runtime_error, a model that does not load its loader's error.
    bool SetupNetwork(const std::shared_ptr<FileFactory>& files,
                      const std::shared_ptr<Utility::ZavaVidModelConverter>& converter, IConfig::CoreMLMode coreMLMode,
                      const std::string& modelFile, const std::string& inputName,
                      const std::vector<std::string>& outputNames);
    // The same with the configuration's Core ML mode, model, input and outputs.
    bool SetupNetwork(const std::shared_ptr<FileFactory>& files,
                      const std::shared_ptr<Utility::ZavaVidModelConverter>& converter);

    // In "landmark_labels_2d" order; a missing name throws std::out_of_range.
    std::vector<Object::Landmark> GetLandmarksVector(const LandmarkMap& landmarks) const;
    const NeuralBasedLifterConfig* Config() const { return config.get(); }

protected:
    virtual int InputWidth() const = 0;
    virtual int InputHeight() const = 0;
    virtual int InputChannels() const = 0;
    virtual std::size_t OutputValues() const = 0;

    std::unique_ptr<ZavaVid::ZavaVid> network;
    std::unique_ptr<NeuralBasedLifterConfig> config;
};

// Whether a window of maxFrames rows over labelCount landmarks fits the input
// buffer's 32-bit sizes: both counts below 2^31, and the landmarks' channels
// (channelCount each) within one dimension.
bool LifterInputFits(std::uint64_t maxFrames, std::uint64_t labelCount, int channelCount);

class SkeletonLifter : public NeuralLifterBase {
public:
    using NeuralLifterBase::Setup;
    bool Setup(const std::shared_ptr<FileFactory>& files,
               const std::shared_ptr<NeuralLifterSetupParameters>& params) override;
    // Throws std::out_of_range when the object lacks an input landmark (the
    // history is then unchanged) or the network lacks its output.
    void Lift(TrackObject& track, const IFilter::StateParams& params) override;
    LandmarkMap NormalizeLandmarks(LandmarkMap landmarks, float width, float height) const override;
    void FillLandmarksFromTensor(const ZavaVid::Tensor& output, const std::shared_ptr<Object>& object) override;

    // (1, channels x landmarks, window, 1); row window - 1 is the newest frame.
    const cv::Mat& InputBuffer() const { return inputBuffer; }

protected:
    int InputWidth() const override { return 1; }
    int InputHeight() const override { return static_cast<int>(config->maxFrames); }
    int InputChannels() const override { return channelCount * inputLandmarkCount; }
    std::size_t OutputValues() const override { return 3 * outputLandmarkCount; }

    int inputLandmarkCount = 0;
    int channelCount = 0;
    std::uint64_t outputLandmarkCount = 0;
    cv::Mat inputBuffer;
    bool normalizeByY = false;
};

class HandLifter : public SkeletonLifter {
public:
    using NeuralLifterBase::Setup;
    bool Setup(const std::shared_ptr<FileFactory>& files,
               const std::shared_ptr<NeuralLifterSetupParameters>& params) override;
    // Throws std::out_of_range when a reference landmark is missing.
    LandmarkMap NormalizeLandmarks(LandmarkMap landmarks, float width, float height) const override;
    void FillLandmarksFromTensor(const ZavaVid::Tensor& output, const std::shared_ptr<Object>& object) override;

protected:
    std::size_t OutputValues() const override { return outputLandmarkCount; }

    std::string referenceStartName;
    std::string referenceEndName;
    float normalizationFactor = 0.0f;
};

}  // namespace OE::ObjectTracker2D
