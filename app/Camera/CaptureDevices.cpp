/*
 * Lists the capture devices by display name, picks a default camera and asks for access to a
 * camera or microphone. Device lists are read anew on each call, so a name may no longer match a
 * device later. The permission check reports through its return value and can block the calling
 * thread until an answer comes.
 */
#include "app/Camera/CaptureDevices.h"

#include <QCoreApplication>
#include <cstdlib>
#include <future>

#include "platform/capture/Capture.h"
#include "platform/capture/FileCamera.h"

namespace VCam {

QStringList WebcamDeviceListProvider::getAvailableCameras() {
    QStringList names;
    for (const auto& device : Platform::Capture::devices(Platform::Capture::MediaType::Video))
        names << QString::fromStdString(device->localizedName());
    return names;
}

// Picks by rank: a file camera if the environment variable is set, then the first webcam, then a
// file camera, then whatever came first. With a synthetic camera, a file camera and a webcam
// present, the webcam wins while the variable is unset, and the file camera once it is set. The
// excluded name is left out of every rank, and the result is empty when nothing else remains.
QString WebcamDeviceListProvider::getDefaultCamera(const QString& excluded) {
    QString first, webcam, file;
    for (const auto& device : Platform::Capture::devices(Platform::Capture::MediaType::Video)) {
        const QString name = QString::fromStdString(device->localizedName());
        if (name == excluded)
            continue;
        if (first.isEmpty())
            first = name;
        // A file camera is told by its class, since its display name may be anything; the
        // synthetic one is told by its name.
        const bool isFile = dynamic_cast<const Platform::Capture::FileCamera*>(device.get()) != nullptr;
        if (isFile && file.isEmpty())
            file = name;
        else if (!isFile && name != Platform::Capture::SYNTHETIC_CAMERA_NAME && webcam.isEmpty())
            webcam = name;
    }
    // Only whether the variable has a non-empty value matters here; the value is not compared with
    // the device found.
    const char* named = std::getenv(Platform::Capture::FILE_CAMERA_ENVIRONMENT);
    if (named && *named && !file.isEmpty())
        return file;
    if (!webcam.isEmpty())
        return webcam;
    return file.isEmpty() ? first : file;
}

QStringList WebcamDeviceListProvider::getAvailableMicrophones() {
    // ALSA's default capture device is the one input the queue records.
    return {QStringLiteral("default")};
}

// Returns an empty error when access is granted, code 1 when the status cannot be found out or
// access cannot be requested, and code 2 when the request is refused.
RequirementsCheck::Error MacWebcamPermission::acquirePermission(Device device) {
    const auto type = device == Camera ? Platform::Capture::MediaType::Video : Platform::Capture::MediaType::Audio;
    const QString refused =
        device == Camera
            ? QCoreApplication::translate("MacWebcamPermission",
                                          "Quor Camera can't start without camera permissions. Please give access to "
                                          "your camera in System Preferences > Security & Privacy > Privacy > Camera.")
            : QCoreApplication::translate(
                  "MacWebcamPermission",
                  "Quor Camera can't start without microphone permissions. Please give access to your microphone in "
                  "System Preferences > Security & Privacy > Privacy > Microphone.");
    const QString unknown =
        device == Camera
            ? QCoreApplication::translate("MacWebcamPermission",
                                          "We are unable to check whether we have camera access. Please contact us if "
                                          "you have issues with your camera.")
            : QCoreApplication::translate("MacWebcamPermission",
                                          "We are unable to check whether we have microphone access. Please contact us "
                                          "if you have issues with your microphone.");
    // A system that cannot tell the status, or cannot be asked, gives a warning only.
    if (!Platform::Capture::authorizationStatusAvailable())
        return {1, unknown};
    // Any other status, an earlier refusal included, goes on to a request.
    if (Platform::Capture::authorizationStatus(type) == Platform::Capture::AuthorizationStatus::Authorized)
        return {};
    if (!Platform::Capture::accessRequestAvailable())
        return {1, unknown};
    std::promise<bool> answer;
    std::future<bool> granted = answer.get_future();
    // The callback refers to a local promise, which stays alive because get() below waits for the
    // answer. The callback must come exactly once, as a second set_value() throws, and must not
    // depend on this blocked thread to be delivered.
    Platform::Capture::requestAccess(type, [&answer](bool ok) { answer.set_value(ok); });
    if (granted.get())
        return {};
    return {2, refused};
}

}  // namespace VCam
