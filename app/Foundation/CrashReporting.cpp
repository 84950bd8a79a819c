#include "app/Foundation/CrashReporting.h"

#include <QDebug>
#include <QStandardPaths>

#include "app/Foundation/FileUtils.h"
#include "platform/crashreport/CrashReport.h"

namespace VCam::CrashReporting {

void setupCrashReporting() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/CrashReports";
    FileUtils::createPrivateDir(folder);  // the reports hold the process's memory
    if (Platform::CrashReport::start(folder.toStdString()))
        qInfo() << "Crash report client set-up completed";
    else
        qCritical() << "Crash report client set-up failed:"
                    << "can't create" << folder;
}

void generateTestCrash() {
    qCritical() << "Generating a test crash through the crash report client";
    Platform::CrashReport::generateTestCrash();
}

}  // namespace VCam::CrashReporting
