// Registers the deep-net classes in the library's initialiser (the program's start-up), so
// model files and descriptions can name them; the object loader's explicit call repeats it.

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

namespace BV::StartUp {

// vistrel_bt_deepnet's initialiser, called by the start-up of every program that links it.
void initialiseTrackingDeepNet() { BV::registerDeepNetClasses(); }

}  // namespace BV::StartUp
