#pragma once
// Facts about the machine, gathered once per process: operating system,
// processor, OpenGL implementation, cameras and displays. The system report
// of the log and the analytics events read them.

#include <QList>
#include <QStringList>
#include <mutex>
#include <string>

namespace VCam {

struct OpenGLInfo {
    std::string version;
    std::string renderer;
    std::string vendor;
    std::string glslVersion;
};

struct DisplayInfo {
    std::string name;
    std::string manufacturer;
    std::string model;
    double logicalDpi = 0;
    double physicalDpi = 0;
    double physicalWidth = -1;  // millimetres
    double physicalHeight = -1;
    double virtualWidth = -1;  // pixels
    double virtualHeight = -1;
};

struct SystemInfo {
    std::string osType = "???";
    std::string osVersion = "???";
    std::string cpuInfo = "???";
    OpenGLInfo openGLInfo;
    QStringList connectedCameras;
    QList<DisplayInfo> displays;
};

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
    static std::string cpuModelName(const std::string& cpuinfo);
    static OpenGLInfo getOpenGLInfo();
    // No screens without a GUI application.
    static QList<DisplayInfo> getDisplaysInfo();

private:
    SystemInfoProvider() = default;

    SystemInfo info_;
    std::once_flag gathered_;
};

}  // namespace VCam
