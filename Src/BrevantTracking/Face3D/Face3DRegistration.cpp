// Registers the 3D regressors' classes at start-up, in the file the linker is told to
// keep, so model files and descriptions can name them.

#include "Src/BrevantTracking/Face3D/Face3DRegistration.h"

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/Estimate3DFrom2DRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/EyeballRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressor.h"

namespace BV {

void registerFace3DClasses() {
    static Type const REGISTERED[] = {
        Detail::registerClass<Estimate3DFrom2DRegressor>(),
        Detail::registerClass<EyeballRegressor>(),
        Detail::registerClass<NnRegressor>(),
    };
    (void)REGISTERED;
}

namespace {
bool const REGISTERED_AT_START = (registerFace3DClasses(), true);
}  // namespace
}  // namespace BV

extern "C" {
extern void const* const quor_registration_vistrel_bt_face3d[];
void const* const quor_registration_vistrel_bt_face3d[] = {&BV::REGISTERED_AT_START};
}
