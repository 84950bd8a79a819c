// Registers the classes of this library with the object model by name. Called by the
// package's object loader; static libraries would drop start-up registrations here.

#include "Src/BrevantTracking/RegressorsExtra/RegressorsExtraClasses.h"

#include <mutex>

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Tracking/OpticalFlow/PhaseCorrelationSparseFlow.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Motion/MotionRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Skull/SkullRegressor.h"

namespace BV {

void registerRegressorsExtraClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        Detail::registerClass<PhaseCorrelationSparseFlow>();
        Detail::registerClass<MotionRegressor>();
        Detail::registerClass<SkullRegressor>();
    });
}

}  // namespace BV
