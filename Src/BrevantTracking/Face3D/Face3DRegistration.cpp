// Registers the 3D regressors' classes in the library's initialiser (the program's start-up),
// so model files and descriptions can name them.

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

}  // namespace BV

namespace BV::StartUp {

// vistrel_bt_face3d's initialiser, called by the start-up of every program that links it.
void initialiseTrackingFace3D() { BV::registerFace3DClasses(); }

}  // namespace BV::StartUp
