#include "Src/BrevantTracking/Processing/ObjectLoader/DummyObjectLoader.h"

#include <mutex>

#include "Src/BrevantTracking/CoreRegistration.h"
#include "Src/BrevantTracking/Face3D/Face3DRegistration.h"
#include "Src/BrevantTracking/Pipeline/PipelineRegistration.h"
#include "Src/BrevantTracking/Regressors/RegressorRegistration.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetClasses.h"

namespace BV {

namespace {
using RegistrationFunction = void (*)();
// One registration function per face runtime library, lowest first. A library whose
// classes descriptions name adds its function here.
constexpr RegistrationFunction REGISTRATIONS[] = {
    &registerCoreClasses,
    &registerPipelineClasses,
    &registerRegressorClasses,
    &registerFace3DClasses,
    // Also the further regressors: phase-correlation flow, motion, skull.
    &registerDeepNetClasses,
};
std::once_flag registered;
}  // namespace

void DummyObjectLoader::initialize() {
    std::call_once(registered, [] {
        for (RegistrationFunction registration : REGISTRATIONS)
            registration();
    });
}

}  // namespace BV
