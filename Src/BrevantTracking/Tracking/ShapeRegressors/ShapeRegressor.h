#pragma once
// Base of the shape regressors: one regressor tree serves every session and thread, so
// process is const; per-face state lives in the context's session.

#include <cstdint>
#include <limits>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Imaging/ImageDecorator.h"
#include "Src/BrevantTracking/Processing/ShapeBase.h"

namespace BV {

class TrackingSession;

struct ShapeRegressionContext {
    std::int64_t startTime = 0;  // steady clock, nanoseconds
    std::int64_t timeLimit = 0;  // nanoseconds; 0 = no limit
    bool preciseMode = false;
    TrackingSession* session = nullptr;
    double confidence = std::numeric_limits<double>::quiet_NaN();  // NaN = none reported
};

class ShapeRegressor : public Object {
    BV_OBJECT_HANDLE(ShapeRegressor, Object)

public:
    ShapeRegressor();
    virtual void initialize(Object const& context);
    // The first shape refined by the single-shape form, alone in a new list (an empty
    // list gives an empty list); the caller's list is unchanged.
    virtual List<ShapeBase> process(ImageDecorator const& image, List<ShapeBase> const& shapes,
                                    ShapeRegressionContext& context) const;
    // Refines the shape in place (or replaces it by one of the same class).
    virtual void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const;
    void processDefault(ImageDecorator const& image, ShapeBase& shape) const;

    static bool hasShapeRegressor(Object const& object);
    static ShapeRegressor getShapeRegressor(Object const& object);
    static void setShapeRegressor(Object& object, ShapeRegressor const& regressor);
    static AttachedProperty const ShapeRegressorProperty;
};

// Runs its regressors in order; a confidence regressor receives the sum of the
// confidences reported since the previous one, and the cascade reports the sum since
// the last.
class CascadeRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(CascadeRegressor, ShapeRegressor)

public:
    CascadeRegressor();
    void initialize(Object const& context) override;
    using ShapeRegressor::process;
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;
    List<ShapeRegressor>& getOrCreateCascade();
    void setCascade(List<ShapeRegressor> const& cascade);
    static Property const CascadeProperty;
};

}  // namespace BV
