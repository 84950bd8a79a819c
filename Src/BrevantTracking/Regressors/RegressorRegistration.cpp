// Registers the 2D regressors' classes in the library's initialiser (the program's start-up),
// so model files and descriptions can name them. registerRegressorClasses is also
// the loader's explicit call.

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Math/Geometry/Triangulation2D.h"
#include "Src/BrevantTracking/Processing/Filters/Shape2DKalmanFilter.h"
#include "Src/BrevantTracking/Regressors/RegressorRegistration.h"
#include "Src/BrevantTracking/Processing/Filters/Shape2DLinearTrajectoryFilter.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/BarycentricPointEncoder.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ComplexRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ConfidenceRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/LandmarkLayoutRegressors.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/MirroredRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/PartShapeRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"

namespace BV {

void registerRegressorClasses() {
    static Type const REGISTERED[] = {
        Detail::registerClass<Triangulation2D>(),
        Detail::registerClass<Triangulation2D::Builder>(),
        Detail::registerClass<AnchorOffsetPointEncoding>(),
        Detail::registerClass<AnchorOffsetPointEncoder>(),
        Detail::registerClass<BarycentricPointEncoding>(),
        Detail::registerClass<BarycentricPointEncoder>(),
        Detail::registerClass<Ert16Regressor>(),
        Detail::registerClass<Detail::Ert16RegressorBuilder>(),
        Detail::registerClass<ShapeDenoisingFilter>(),
        Detail::registerClass<List<glm::vec3>>(),
        Detail::registerClass<Shape2DKalmanFilter>(),
        Detail::registerClass<Shape2DLinearTrajectoryFilter>(),
        Detail::registerClass<Shape2DLinearTrajectoryFilterBuilder>(),
        Detail::registerClass<ConfidenceRegressor>(),
        Detail::registerClass<ComplexRegressor>(),
        Detail::registerClass<ComplexRegressorBuilder>(),
        Detail::registerClass<List<ShapeBase>>(),
        Detail::registerClass<PartShapeRegressor>(),
        Detail::registerClass<RemoveLandmarksRegressor>(),
        Detail::registerClass<RestoreLandmarksRegressor>(),
        Detail::registerClass<MirroredRegressor>(),
    };
    (void)REGISTERED;
}

}  // namespace BV

namespace BV::StartUp {

// vistrel_bt_regressors's initialiser, called by the start-up of every program that links it.
void initialiseTrackingRegressors() { BV::registerRegressorClasses(); }

}  // namespace BV::StartUp
