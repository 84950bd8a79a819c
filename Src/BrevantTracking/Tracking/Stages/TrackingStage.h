#pragma once
// Runs one shape regressor over every eligible session of a frame, inline or as one
// task per session through the context's runner; drops faces whose reported confidence
// is below the threshold and, with a threshold set, implausibly sized or overlapped ones.

#include <cstdint>

#include "Src/BrevantTracking/Data/Dynamic.h"
#include "Src/BrevantTracking/Processing/PipelineStage.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

class TrackingStage : public PipelineStage {
    BV_OBJECT_HANDLE(TrackingStage, PipelineStage)

public:
    TrackingStage();
    // False when the path names no regressor or a slot id is negative; the stage then
    // holds no regressor, also when an earlier call gave it one.
    bool initialize(PipelineContext& context) override;
    // The regressor a reference stands for: a path looked up on the context, else a
    // regressor itself, else what a builder of regressors (or of any type) builds;
    // none when it gives no regressor.
    static ShapeRegressor resolveRegressor(Object const& reference, PipelineContext const& context);
    // Throws std::runtime_error without a regressor, and the first failure of the
    // session tasks (in submission order, after all have finished).
    bool execute(Frame& frame) override;

    // "RegressorPath": looked up with findObjectByPath ("Context." values, the context's
    // resource loader, or a file); what it names must be a shape regressor.
    String getRegressorPath() const;
    void setRegressorPath(String const& path);
    double getConfidenceThreshold() const;
    void setConfidenceThreshold(double threshold);
    double getMinScale() const;
    void setMinScale(double scale);

    static std::int64_t getTimeLimit(Object const& object);
    static void setTimeLimit(Object& object, std::int64_t nanoseconds);
    static bool getPreciseMode(Object const& object);
    static void setPreciseMode(Object& object, bool precise);
    static bool hasConfidence(Object const& object);
    static double getConfidence(Object const& object);
    static void setConfidence(Object& object, double confidence);
    static void clearConfidence(Object& object);
    static Dynamic getInitializationParameters(Object const& object);

    static AttachedProperty const InitializationParametersProperty;
    static Property const RegressorPathProperty;
    static Property const ConfidenceThresholdProperty;
    static Property const MinScaleProperty;
    static AttachedProperty const TimeLimitProperty;
    static AttachedProperty const PreciseModeProperty;
    static AttachedProperty const ConfidenceProperty;
};

}  // namespace BV
