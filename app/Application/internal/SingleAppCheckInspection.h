#pragma once
// The check's process scan over a process table of the tests' own, for its tests.

#include "app/Application/SingleAppCheck.h"

namespace VCam {

struct SingleAppCheckInspection {
    static bool isProcessRunning(const QString& executableName, qint64 ownPid,
                                 const QString& procRoot = QStringLiteral("/proc"));
};

}  // namespace VCam
