/*
 * Writes each message it is handed to the log file and to standard error, one at a time under a
 * single mutex. The system report and FFmpeg's lines do not touch the file themselves: they are
 * sent as ordinary Qt messages and reach writeLog once it is installed as Qt's handler. The file,
 * its mutex and the flag for its path are shared by all threads. The stream operators at the end
 * give the action payloads a readable form in those messages.
 */
#include "app/Startup/Logger.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

#include "app/Foundation/FileUtils.h"
#include "app/Startup/SystemInfoProvider.h"
#include "platform/ffmpeglog/FFmpegLog.h"

namespace VCam::Logger {

namespace {
// Built on first use, so a message logged while other static objects are still being set up finds
// it ready.
QMutex& logMutex() {
    static QMutex mutex;
    return mutex;
}
// Stays open between messages. Opening with WriteOnly empties the file, so closing it after each
// line would leave just the last one.
QFile& logFile() {
    static QFile file;
    return file;
}
// Read and written only while logMutex is held.
bool pathKnown = false;

QString fixed(double value) { return QString::number(value, 'f', 6); }
QString text(const std::string& value) { return QString::fromStdString(value); }

// Returns one string so that the report is logged as one message and no other thread's line can
// land inside it.
QString systemReport() {
    const SystemInfo info = SystemInfoProvider::Instance()->getSystemInfo();
    QString report;
    report += "OS Type: " + text(info.osType) + "\n";
    report += "OS Version: " + text(info.osVersion) + "\n";
    report += "CPU Info: " + text(info.cpuInfo) + "\n";
    report += "OpenGL Info:\n";
    report += "GL Version: " + text(info.openGLInfo.version) + "\n";
    report += "Renderer: " + text(info.openGLInfo.renderer) + "\n";
    report += "Vendor: " + text(info.openGLInfo.vendor) + "\n";
    report += "GLSL Version: " + text(info.openGLInfo.glslVersion) + "\n\n";
    report += "\nNumber of connected cameras: " + QString::number(info.connectedCameras.size()) + "\n";
    for (int i = 0; i < info.connectedCameras.size(); ++i)
        report += "Camera " + QString::number(i) + ": \nDevice Name: " + info.connectedCameras[i] + "\n\n";
    report += "\n";
    report += "\nNumber of connected displays: " + QString::number(info.displays.size()) + "\n";
    for (const DisplayInfo& display : info.displays) {
        report += "Name: " + text(display.name) + "\n";
        report += "Manufacturer: " + text(display.manufacturer) + "\n";
        report += "Model: " + text(display.model) + "\n";
        report += "Logical DPI: " + fixed(display.logicalDpi) + "\n";
        report += "Physical DPI: " + fixed(display.physicalDpi) + "\n";
        report += "Physical size: (" + fixed(display.physicalWidth) + "; " + fixed(display.physicalHeight) + ")\n";
        report += "Virtual size: (" + fixed(display.virtualWidth) + "; " + fixed(display.virtualHeight) + ")\n\n";
    }
    report += "\n";
    report += "QSysInfo report:\n";
    report += "Build Abi: " + QSysInfo::buildAbi() + "\n";
    report += "Build CPU Arch: " + QSysInfo::buildCpuArchitecture() + "\n";
    report += "Build Kernel type: " + QSysInfo::kernelType() + "\n";
    report += "Current CPU Architecture: " + QSysInfo::currentCpuArchitecture() + "\n";
    report += "Pretty OS String: " + QSysInfo::prettyProductName() + "\n";
    return report;
}
}  // namespace

// The lock is held from formatting to the last flush, which keeps lines whole and in the same
// order in both outputs. If the file can't be opened, the line still goes to standard error and
// the next message tries again.
void writeLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QMutexLocker lock(&logMutex());
    QString line = qFormatLogMessage(type, context, message);
    if (!line.endsWith('\n'))
        line += '\n';
    QFile& file = logFile();
    // Worked out once, at the first message. The folder's path includes the application's name, so
    // that has to be set before anything is logged.
    if (!pathKnown) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        FileUtils::createPrivateDir(folder);
        file.setFileName(folder + "/Log.txt");
        pathKnown = true;
    }
    // Every action's payload is logged, search texts too: the user's eyes only.
    if (file.isOpen() || FileUtils::openPrivateFile(file, QIODevice::WriteOnly)) {
        QTextStream stream(&file);
        stream << line;
        // Two buffers lie in the way: this empties the stream into the file object, the next line
        // the file object into the system, so the line survives a crash right after.
        stream.flush();
        file.flush();
    }
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Comes last because abort flushes nothing: both outputs must already hold the fatal message.
    if (type == QtFatalMsg)
        std::abort();
}

void takeFFmpegMessages() {
    Platform::FFmpegLog::install();
    // The level is dropped, so an FFmpeg error and an FFmpeg warning both appear as Qt warnings.
    Platform::FFmpegLog::setSink(
        [](int, const std::string& line) { qWarning().noquote() << "FFmpeg:" << QString::fromStdString(line); });
}

// Without noquote Qt would print the report in quotes with its line breaks escaped, all on one
// line.
void logSystemInfo() { qInfo().noquote().nospace() << "\n" << systemReport() << "\n"; }

}  // namespace VCam::Logger

QDebug operator<<(QDebug debug, VCam::GestureType type) {
    static const char* const NAMES[] = {"GestureType::None", "GestureType::Tap", "GestureType::TouchBegin",
                                        "GestureType::TouchChange", "GestureType::TouchEnd"};
    // The value is the index into NAMES, so the names must stay in the enum's order; a value
    // outside 0 to 4 prints nothing.
    const int value = static_cast<int>(type);
    if (value >= 0 && value <= 4)
        debug << NAMES[value];
    return debug;
}

QDebug operator<<(QDebug debug, const VCam::GestureEvent& event) {
    debug << "(" << event.type << "," << event.location << ")";
    return debug;
}

QDebug operator<<(QDebug debug, const VCam::ExternalEvent& event) {
    // Passed as C strings, the texts are printed without quotes and end at their first null
    // character.
    debug << "(" << event.type.c_str() << "," << event.data.c_str() << ")";
    return debug;
}
