#include "app/Camera/CaptureDevices.h"

#include <QCoreApplication>
#include <cstdint>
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

QString WebcamDeviceListProvider::getDefaultCamera(const QString& excluded) {
    QString first, webcam, file;
    for (const auto& device : Platform::Capture::devices(Platform::Capture::MediaType::Video)) {
        const QString name = QString::fromStdString(device->localizedName());
        if (name == excluded)
            continue;
        if (first.isEmpty())
            first = name;
        const bool isFile = dynamic_cast<const Platform::Capture::FileCamera*>(device.get()) != nullptr;
        if (isFile && file.isEmpty())
            file = name;
        else if (!isFile && name != Platform::Capture::SYNTHETIC_CAMERA_NAME && webcam.isEmpty())
            webcam = name;
    }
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

namespace {

// The levels of a requirement record.
constexpr std::int32_t WARNING_LEVEL = 1;
constexpr std::int32_t CRITICAL_LEVEL = 2;

// The answers' texts, made once (the translator is installed before the first check).
struct PermissionTexts {
    QString refused;
    QString unknown;
};

const PermissionTexts& permissionTexts(MacWebcamPermission::Device device) {
    static const PermissionTexts camera{
        QCoreApplication::translate("MacWebcamPermission",
                                    "Quor Camera can't start without camera permissions. Please give access to your "
                                    "camera in System Preferences > Security & Privacy > Privacy > Camera."),
        QCoreApplication::translate("MacWebcamPermission",
                                    "We are unable to check whether we have camera access. Please contact us if you "
                                    "have issues with your camera.")};
    static const PermissionTexts microphone{
        QCoreApplication::translate("MacWebcamPermission",
                                    "Quor Camera can't start without microphone permissions. Please give access to "
                                    "your microphone in System Preferences > Security & Privacy > Privacy > "
                                    "Microphone."),
        QCoreApplication::translate("MacWebcamPermission",
                                    "We are unable to check whether we have microphone access. Please contact us if "
                                    "you have issues with your microphone.")};
    return device == MacWebcamPermission::Camera ? camera : microphone;
}

}  // namespace

RequirementsCheck::Error MacWebcamPermission::acquirePermission(Device device) {
    const auto type = device == Camera ? Platform::Capture::MediaType::Video : Platform::Capture::MediaType::Audio;
    const PermissionTexts& texts = permissionTexts(device);
    // A system that cannot tell the status, or cannot be asked, is only a warning.
    if (!Platform::Capture::canQueryAuthorization(type))
        return {WARNING_LEVEL, texts.unknown};
    if (Platform::Capture::authorizationStatus(type) == Platform::Capture::AuthorizationStatus::Authorized)
        return {};
    if (!Platform::Capture::canRequestAccess(type))
        return {WARNING_LEVEL, texts.unknown};
    std::promise<bool> answer;
    std::future<bool> granted = answer.get_future();
    Platform::Capture::requestAccess(type, [&answer](bool ok) { answer.set_value(ok); });
    if (granted.get())
        return {};
    return {CRITICAL_LEVEL, texts.refused};
}

}  // namespace VCam
