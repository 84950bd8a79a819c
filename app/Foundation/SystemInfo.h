#pragma once
// Facts about the machine: operating system, processor, OpenGL implementation,
// cameras and displays. The start-up gathers them once per process
// (app/Startup/SystemInfoProvider.h); the log's system report and the
// analytics events are handed them.

#include <QList>
#include <QStringList>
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

}  // namespace VCam
