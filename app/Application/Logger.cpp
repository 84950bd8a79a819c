/*
 * Sends Qt's log messages to a file and to stderr, and composes a report on the machine.
 * writeLog() has the signature of a Qt message handler and serialises its callers on one mutex,
 * which also guards the shared file. The report goes out through qInfo(), so it reaches the file
 * only while writeLog() is the installed handler.
 */
#include "app/Application/Logger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

#include "app/Startup/SystemInfoProvider.h"

namespace VCam::Logger {
namespace {

struct LogState {
    QMutex mutex;
    QFile file;
    bool pathKnown = false;
};

// Built at the first call, so a message logged during static initialisation finds it ready.
LogState& state() {
    static LogState logState;
    return logState;
}

}  // namespace

void writeLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogState& log = state();
    QMutexLocker locker(&log.mutex);
    QString line = qFormatLogMessage(type, context, message);
    if (!line.endsWith(QLatin1Char('\n')))
        line += QLatin1Char('\n');
    // The path is worked out once, at the first message. Qt builds this folder from the
    // organisation and application names, so names set later don't move the log.
    if (!log.pathKnown) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir(folder).mkpath(QStringLiteral("."));
        log.file.setFileName(folder + QStringLiteral("/Log.txt"));
        log.pathKnown = true;
    }
    // The file stays open between messages. WriteOnly empties it on opening, so each run's log
    // replaces the last one. If opening fails, the next message tries again and this one still
    // goes to stderr.
    if (log.file.isOpen() || log.file.open(QIODevice::WriteOnly)) {
        QTextStream out(&log.file);
        out.setCodec("UTF-8");
        out << line;
        out.flush();
        // Pushes the line out of QFile's own buffer, so it survives a crash right after.
        log.file.flush();
    }
    {
        QTextStream err(stderr);
        err << line;
        err.flush();
    }
    std::fflush(stderr);
    // A fatal message ends the process here, after both outputs have been flushed.
    if (type == QtFatalMsg)
        std::abort();
}

void logSystemInfo() {
    const SystemInfo info = SystemInfoProvider::Instance()->getSystemInfo();
    QString text;
    text += "OS Type: " + QString::fromStdString(info.osType) + "\n";
    text += "OS Version: " + QString::fromStdString(info.osVersion) + "\n";
    text += "CPU Info: " + QString::fromStdString(info.cpuInfo) + "\n";
    text += "OpenGL Info:\n";
    text += "GL Version: " + QString::fromStdString(info.openGLInfo.version) + "\n";
    text += "Renderer: " + QString::fromStdString(info.openGLInfo.renderer) + "\n";
    text += "Vendor: " + QString::fromStdString(info.openGLInfo.vendor) + "\n";
    text += "GLSL Version: " + QString::fromStdString(info.openGLInfo.glslVersion) + "\n\n";
    text += "\nNumber of connected cameras: " + QString::number(info.connectedCameras.size()) + "\n";
    for (int i = 0; i < info.connectedCameras.size(); ++i)
        text += "Camera " + QString::number(i) + ": \nDevice Name: " + info.connectedCameras[i] + "\n\n";
    text += "\n";
    text += "\nNumber of connected displays: " + QString::number(info.displays.size()) + "\n";
    // Six decimals throughout: 96 is written as 96.000000.
    const auto fixed = [](double value) { return QString::number(value, 'f', 6); };
    for (const DisplayInfo& display : info.displays) {
        text += "Name: " + QString::fromStdString(display.name) + "\n";
        text += "Manufacturer: " + QString::fromStdString(display.manufacturer) + "\n";
        text += "Model: " + QString::fromStdString(display.model) + "\n";
        text += "Logical DPI: " + fixed(display.logicalDpi) + "\n";
        text += "Physical DPI: " + fixed(display.physicalDpi) + "\n";
        text += "Physical size: (" + fixed(display.physicalWidth) + "; " + fixed(display.physicalHeight) + ")\n";
        text += "Virtual size: (" + fixed(display.virtualWidth) + "; " + fixed(display.virtualHeight) + ")\n\n";
    }
    text += "\n";
    text += "QSysInfo report:\n";
    text += "Build Abi: " + QSysInfo::buildAbi() + "\n";
    text += "Build CPU Arch: " + QSysInfo::buildCpuArchitecture() + "\n";
    text += "Build Kernel type: " + QSysInfo::kernelType() + "\n";
    text += "Current CPU Architecture: " + QSysInfo::currentCpuArchitecture() + "\n";
    text += "Pretty OS String: " + QSysInfo::prettyProductName() + "\n";
    // One message carries the whole report, so other threads' lines can't fall inside it. Without
    // noquote() QDebug would put the text in quotes and escape its line breaks.
    qInfo().noquote().nospace() << "\n" << text << "\n";
}

}  // namespace VCam::Logger
