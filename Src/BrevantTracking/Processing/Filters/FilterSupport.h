#pragma once
// What both denoising filters share: the session state, the usable candidates and the
// result shape.

#include <memory>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV::Detail {

// One landmark's sums over its measurement samples (Σxy, Σxx, Σyy, Σx, Σy), from
// which both filters take its mean and covariance.
struct LandmarkMoments {
    float xy = 0, xx = 0, yy = 0, x = 0, y = 0;
};

// The state of `filter` in the context's session; a call without a session gets a
// fresh one that lives for the call.
template <class State>
State& filterState(Object const& filter, ShapeRegressionContext& context, std::shared_ptr<State>& transient) {
    if (context.session)
        return context.session->getOrCreateState<State>(filter.identity());
    transient = std::make_shared<State>();
    return *transient;
}

// The candidates with the first one's landmark count; others are left out after a
// report.
inline std::vector<Shape2D> usableCandidates(List<Shape2D> const& shapes) {
    std::vector<Shape2D> usable;
    for (int i = 0; i < shapes.size(); ++i) {
        Shape2D shape = shapes.at(i);
        bool fits = !shape.isNone() && (usable.empty() || shape.getLandmarkCount() == usable[0].getLandmarkCount());
        if (BV_CHECK_MSG(fits, Diagnostics::Levels::REPORT, "candidate %d left out of the filter", i))
            usable.push_back(shape);
    }
    return usable;
}

// A copy that shares nothing with the candidate.
inline Shape2D distinctCopy(Shape2D const& source) {
    Shape2D copy;
    ObjectHelper::copyProperties(source, copy);
    copy.setLocalLandmarks(source.getLocalLandmarks());
    copy.transform2D() = source.getTransform2D();
    return copy;
}

}  // namespace BV::Detail
