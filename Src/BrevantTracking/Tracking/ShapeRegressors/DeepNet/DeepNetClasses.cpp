// Explicit registration: the object loader calls it, since static libraries would drop
// start-up registrations that nothing references.

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetClasses.h"

#include <mutex>

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/RegressorsExtra/RegressorsExtraClasses.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshRegressor.h"

namespace BV {

void registerDeepNetClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerRegressorsExtraClasses();
        Detail::registerClass<DeepNetRegressor>();
        Detail::registerClass<DeepNetRegressorBuilder>();
        Detail::registerClass<FaceMeshRegressor>();
    });
}

}  // namespace BV
