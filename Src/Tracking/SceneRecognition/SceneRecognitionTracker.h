#pragma once
// The scene recognition tracker (requirement 0x40000): while the parameters
// name a scene model folder, the frame is turned upright and shrunk to a short
// side of 224 (or stretched to 224 x 224) at most once per 0.2 s of frame
// time, and its centred square is classified on the worker pool. Every frame
// publishes the latest labels with their smoothed scores. A folder whose model
// fails to load is not tried again until the parameters name another one.

#include "Src/Tracking/BaseTracker.h"

#include <memory>
#include <string>

namespace BV::Tracking::SceneRecognition {

namespace SceneRecognitionConstants {
constexpr int INPUT_SHORT_SIDE = 224;
constexpr double PREDICTION_PERIOD_SECONDS = 0.2;
}  // namespace SceneRecognitionConstants

class TrackerImpl;

class Tracker final : public BaseTracker {
public:
    // The factory's creator: the parameters are read per frame, not here.
    static std::shared_ptr<BaseTracker> createTracker(const TrackingParameters& parameters);

    // Predictions run on the shared worker pool of priority 2.
    Tracker();
    // The parameters are not read.
    explicit Tracker(const TrackingParameters& parameters);
    ~Tracker() override;

    const ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const override;
    using BaseTracker::track;
    // Throws when the model of a new folder cannot be read (once per folder) and
    // when a finished prediction failed.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;

private:
    std::unique_ptr<TrackerImpl> impl_;
    std::string modelDataPath_;
    std::string failedModelPath_;
};

}  // namespace BV::Tracking::SceneRecognition
