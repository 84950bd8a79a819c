#include "app/Foundation/Constants.h"

#include <QCoreApplication>

namespace VCam::Constants::General {

QString FRAME_SCALING_PERFORMANCE_WARNING_SHORT() {
    return QCoreApplication::translate(
        "Constants",
        "The app you're using Quor Camera with is set to a different resolution.\nRestart that app to improve "
        "performance.");
}

}  // namespace VCam::Constants::General
