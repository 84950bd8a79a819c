/*
 * Collects the machine's facts into one record, on the first getSystemInfo call, and hands out
 * copies of it afterwards. The static getters each ask one source: Qt for the system and the
 * screens, /proc/cpuinfo for the processor, a short-lived OpenGL context for the driver's strings.
 * The camera list comes from a member object instead, so that getter needs the instance.
 */
#include "app/Startup/SystemInfoProvider.h"

#include <epoxy/gl.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <fstream>
#include <sstream>

#include "Src/PlatformSpecific/OpenGLContext.h"
#include "app/Camera/CaptureDevices.h"
#include "app/Startup/internal/SystemInfoInspection.h"

namespace VCam {

namespace {
// glGetString answers null on an error, and building a std::string from null is undefined, so null
// becomes an empty text.
std::string glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? std::string(text) : std::string();
}
}  // namespace

SystemInfoProvider::SystemInfoProvider() : cameraList_(std::make_unique<WebcamDeviceListProvider>()) {}

// Defined here, where WebcamDeviceListProvider is a complete type: the unique_ptr in the header
// sees a forward declaration and could not delete it.
SystemInfoProvider::~SystemInfoProvider() = default;

SystemInfoProvider* SystemInfoProvider::Instance() {
    static SystemInfoProvider provider;
    return &provider;
}

SystemInfo SystemInfoProvider::getSystemInfo() {
    // Callers that arrive during the gathering wait for its end. If a getter throws, the flag
    // stays unset and the next call gathers again.
    std::call_once(gathered_, [this] {
        info_.osType = getOsType();
        info_.osVersion = getOsVersion();
        info_.cpuInfo = getCpuInfo();
        info_.openGLInfo = getOpenGLInfo();
        info_.connectedCameras = getConnectedCameras();
        info_.displays = getDisplaysInfo();
    });
    return info_;
}

QStringList SystemInfoProvider::getConnectedCameras() const { return cameraList_->getAvailableCameras(); }

std::string SystemInfoProvider::getOsType() { return QSysInfo::productType().toStdString(); }

std::string SystemInfoProvider::getOsVersion() { return QSysInfo::productVersion().toStdString(); }

std::string SystemInfoProvider::cpuModelName(const std::string& cpuinfo) {
    std::istringstream lines(cpuinfo);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // Cuts the tab before the colon, so "model name\t" becomes "model name". For a blank key
        // the search gives npos, and npos + 1 is 0, which erases the whole key.
        key.erase(key.find_last_not_of(" \t") + 1);
        if (key != "model name")
            continue;
        std::string value = line.substr(colon + 1);
        const std::size_t first = value.find_first_not_of(" \t");
        const std::size_t last = value.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return {};
}

std::string SystemInfoInspection::cpuModelName(const std::string& cpuinfo) {
    return SystemInfoProvider::cpuModelName(cpuinfo);
}

std::string SystemInfoProvider::getCpuInfo() {
    std::ifstream file("/proc/cpuinfo");
    std::ostringstream text;
    // A file that did not open inserts nothing, so the parser gets an empty text and the name is
    // empty.
    text << file.rdbuf();
    return cpuModelName(text.str());
}

OpenGLInfo SystemInfoProvider::getOpenGLInfo() {
    OpenGLInfo info;
    BV::OpenGL::Context context = BV::OpenGL::createOpenGLContext(nullptr);
    if (!context)
        return info;
    // The strings can be read while a context is current, hence between this call and the
    // deletion; glText has copied them by then.
    BV::OpenGL::createOrSetOpenGLContext(context, nullptr);
    info.version = glText(GL_VERSION);
    info.renderer = glText(GL_RENDERER);
    info.vendor = glText(GL_VENDOR);
    info.glslVersion = glText(GL_SHADING_LANGUAGE_VERSION);
    BV::OpenGL::deleteOpenGLContext(context);
    return info;
}

QList<DisplayInfo> SystemInfoProvider::getDisplaysInfo() {
    QList<DisplayInfo> displays;
    // The cast also gives null when there is no application object at all.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return displays;
    for (const QScreen* screen : QGuiApplication::screens()) {
        DisplayInfo display;
        display.name = screen->name().toStdString();
        display.manufacturer = screen->manufacturer().toStdString();
        display.model = screen->model().toStdString();
        display.logicalDpi = screen->logicalDotsPerInch();
        display.physicalDpi = screen->physicalDotsPerInch();
        display.physicalWidth = screen->physicalSize().width();
        display.physicalHeight = screen->physicalSize().height();
        // The virtual size spans the whole desktop the screen belongs to: two 1920 x 1080 screens
        // side by side both report 3840 x 1080.
        display.virtualWidth = screen->virtualSize().width();
        display.virtualHeight = screen->virtualSize().height();
        displays.push_back(display);
    }
    return displays;
}

}  // namespace VCam
