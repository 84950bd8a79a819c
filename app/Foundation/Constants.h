#pragma once
// The application's fixed values. The translatable texts are constants made
// before main (as written: no translation is installed then); values that ask
// the desktop or need the application object are functions.

#include <QString>
#include <vector>

#include "app/Foundation/Version.h"

namespace VCam::Constants::General {

inline const QString ORGANIZATION_NAME = QStringLiteral("Quor");
inline const QString APPLICATION_NAME = QStringLiteral("Quor Camera");
// The virtual camera's own device name; left out of the webcam choice.
inline const QString QUOR_CAMERA_NAME = QStringLiteral("Quor Camera");
inline const Version VIRTUAL_CAM_VERSION{1, 10, 1, 0};
inline const QString BUILD_TYPE_NAME = QStringLiteral("Public");
inline const QString DEFAULT_INSTALLER_NAME = QStringLiteral("Quor Camera.pkg");
inline const std::vector<int> AUDIO_RECORDING_SAMPLE_RATES{48000, 44100};
inline const std::vector<int> AUDIO_RECORDING_CHANNELS_COUNTS{2, 1};
inline const QString OPTRELL_LICENSES_FILENAME = QStringLiteral("Licenses.html");
inline const QString INVALID_LENS_ID = QStringLiteral("-1");
inline const QString QUOR_CAMERA_AUTO_LAUNCH_PLIST_NAME = QStringLiteral("com.quor.QuorCameraAutoLaunch");
inline const QString SINGLE_INSTANCE_LOCAL_SERVER_NAME = APPLICATION_NAME + QStringLiteral(" Single Instance Server");

// Web pages the interface opens: deployment values, not user settings.
inline const QString VORNCRAFT_BANNER_URL = QStringLiteral("https://studio.quor.com/?utm_source=camera_banner");
inline const QString VORNCRAFT_SETTINGS_URL = QStringLiteral("https://studio.quor.com/?utm_source=camera_settings");
inline const QString TERMS_URL = QStringLiteral("https://quor.com/terms");
inline const QString OPTRELL_GUIDES_URL = QStringLiteral("https://quor.com/camera/guides");
inline const QString PRIVACY_POLICY_URL = QStringLiteral("https://quor.com/privacy");
inline const QString LICENSE_AGREEMENT_URL = QStringLiteral("https://quor.com/camera/license");
inline const QString HELP_PAGE_URL = QStringLiteral("https://quor.com/camera/help");
inline const QString REPORT_LENS_COPYRIGHT_URL = QStringLiteral("https://quor.com/camera/report-copyright");
inline const QString DOWNLOAD_URL = QStringLiteral("https://quor.com/camera/download");
// The creator page of a lens author; %1 is the percent-encoded creator slug.
inline const QString AUTHOR_PAGE_URL_TEMPLATE = QStringLiteral("https://studio.quor.com/creator/%1");

constexpr bool SHOW_MENU_BAR = true;
constexpr bool IS_WINDOWS_OS = false;
constexpr bool IS_EXTERNAL_LENS_ADDING_ENABLED = false;
constexpr bool IS_MICROPHONE_CHOOSING_ENABLED = false;
constexpr bool IS_RESOLUTION_CHOOSING_ENABLED = false;

// Translated texts, made before main runs.
extern const QString LENS_COPIED_TO_CLIPBOARD_MESSAGE;
extern const QString LENS_FAVORITES_CLEARED_MESSAGE;
extern const QString LENS_RECENTS_CLEARED_MESSAGE;
extern const QString LENS_CACHE_CLEARED_MESSAGE;
extern const QString FRAME_SCALING_PERFORMANCE_WARNING_TITLE;
extern const QString FRAME_SCALING_PERFORMANCE_WARNING_LONG;
extern const QString FRAME_SCALING_PERFORMANCE_WARNING_SHORT;

// Whether the desktop uses a dark palette; asked once, on first use.
bool IS_DARK_MODE();
// The user's folders below are read once, before main runs.
extern const QString DEFAULT_PICTURES_DIRECTORY;
extern const QString DEFAULT_MOVIES_DIRECTORY;
// The XDG autostart entry that starts the application minimized at login.
extern const QString QUOR_CAMERA_AUTO_LAUNCH_PLIST_PATH;

QString getApplicationDirPath();
// The executable's folder followed by "/../Resources/" (not normalised).
QString getApplicationResourcesDirPath();
QString getRetouchLensPath();
QString getPlatformType();
QString getInstallIDKeychainBucket();
// The variable tools/start.sh sets to its own path: the autostart entry then starts it.
inline constexpr char START_SCRIPT_VARIABLE[] = "QUOR_START_SCRIPT";
// The autostart entry's text; its Exec line quotes the running executable's path, or the
// start script's (QUOR_START_SCRIPT, an executable named by its absolute path) and the
// build folder it started the program from.
QString getQuorCameraAutoLaunchPlistContent();
// Other Linux programs see the camera through a v4l2loopback device that the camera
// host feeds from the plug-in: the whole command, with the paths of this build (the
// host and the plug-in sit beside the application in the build tree of applicationDir).
QString getLoopbackFeedCommand(const QString& applicationDir);
QString getLoopbackFeedCommand();
// The command that loads that device (once, as root) under the number the feed command writes to.
QString getLoopbackLoadCommand();
// The command that installs the device's kernel module (once; built for the running kernel).
QString getLoopbackInstallCommand();

}  // namespace VCam::Constants::General

namespace VCam::Constants::CLIOptions {
inline const QString MINIMIZED_MODE = QStringLiteral("minimized-mode");
}

namespace VCam::Constants::Hints {
// The display text of a lens hint, empty for an unknown id.
QString getHint(const QString& hintId);
}  // namespace VCam::Constants::Hints
