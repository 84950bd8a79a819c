// Registers the 2D regressors' classes at start-up, in the file the linker is told to
// keep, so model files and descriptions can name them. registerRegressorClasses is also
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

namespace {
bool const REGISTERED_AT_START = (registerRegressorClasses(), true);
}  // namespace
}  // namespace BV

extern "C" {
extern void const* const quor_registration_vistrel_bt_regressors[];
void const* const quor_registration_vistrel_bt_regressors[] = {&BV::REGISTERED_AT_START};
}
