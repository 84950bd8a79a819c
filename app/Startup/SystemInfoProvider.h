#pragma once
// Gathers the facts about the machine (app/Foundation/SystemInfo.h) once per
// process: operating system, processor, OpenGL implementation, cameras and
// displays. The system report of the log reads them, and the application hands
// them to the analytics.

#include <QStringList>
#include <memory>
#include <mutex>
#include <string>

#include "app/Foundation/SystemInfo.h"

namespace VCam {

class WebcamDeviceListProvider;

class SystemInfoProvider {
public:
    static SystemInfoProvider* Instance();

    // The first call gathers everything (on the GUI thread); every call returns a copy.
    SystemInfo getSystemInfo();
    SystemInfo getCachedSystemInfo() const { return info_; }
    QStringList getConnectedCameras() const;

    static std::string getOsType();
    static std::string getOsVersion();
    // The "model name" of the first processor in /proc/cpuinfo; empty when there is none.
    static std::string getCpuInfo();
    static OpenGLInfo getOpenGLInfo();
    // No screens without a GUI application.
    static QList<DisplayInfo> getDisplaysInfo();

private:
    friend struct SystemInfoInspection;
    // The first "model name" of a /proc/cpuinfo text, trimmed.
    static std::string cpuModelName(const std::string& cpuinfo);

    SystemInfoProvider();
    ~SystemInfoProvider();

    SystemInfo info_;
    std::once_flag gathered_;
    std::unique_ptr<WebcamDeviceListProvider> cameraList_;  // the camera list source
};

}  // namespace VCam
