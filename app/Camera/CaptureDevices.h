#pragma once
// The attached cameras and microphones, and the right to use them.

#include <QString>
#include <QStringList>

namespace VCam {

// The record of one start-up requirement check.
namespace RequirementsCheck {
struct Error {
    int32_t type = 0;  // 0 nothing to report, 1 a warning the start survives, 2 an error that stops the start
    QString message;   // empty with type 0
};
}  // namespace RequirementsCheck

class WebcamDeviceListProvider {
public:
    virtual ~WebcamDeviceListProvider() = default;
    // The names of the capture devices, in their order; the application's own
    // virtual camera is not filtered out here.
    static QStringList getAvailableCameras();
    // The camera a start without a stored (or attached) choice takes: the file
    // the environment names, else the first webcam, else the file camera's
    // picture (a face for the lenses), else the first listed; `excluded` (the
    // application's own virtual camera) is never taken. Empty without cameras.
    static QString getDefaultCamera(const QString& excluded);
    // The audio inputs; the microphone grabber always records the default one.
    static QStringList getAvailableMicrophones();
};

class MacWebcamPermission {
public:
    enum Device { Camera = 0, Microphone = 1 };
    // Blocks until the answer is known.
    static RequirementsCheck::Error acquirePermission(Device device);
};

}  // namespace VCam
