#include "app/Foundation/DriverTuning.h"

#include <QByteArray>
#include <QtGlobal>

namespace VCam::DriverTuning {

void prepareEnvironment() {
    using namespace DriverTuningConstants;
    if (!qEnvironmentVariableIsSet(MESA_LLVM_OPTIONS))
        qputenv(MESA_LLVM_OPTIONS, QByteArray(WITHOUT_OPTIMISATION));
}

}  // namespace VCam::DriverTuning
