/*
 * Builds the name and value pairs that QML documents see as plain global names. The names are a
 * contract with those documents: renaming one here leaves its QML uses undefined at run time, with
 * no compile error.
 */
#include "app/Application/QmlContext.h"

#include <QDir>
#include <QUrl>

#include "app/Foundation/Constants.h"
#include "app/Foundation/NativeMenuBar.h"

namespace VCam::Constants::QML {

// The values are copies taken at the call. The dark mode and menu bar entries come from functions
// asked each time, so a list built earlier does not follow a later change.
QVector<std::pair<QString, QVariant>> getContextProperties() {
    using namespace VCam::Constants::General;
    return {
        {QStringLiteral("appName"), APPLICATION_NAME},
        {QStringLiteral("appVersion"), VIRTUAL_CAM_VERSION.toShortString()},
        {QStringLiteral("invalidLensId"), INVALID_LENS_ID},
        {QStringLiteral("vorncraftBannerUrl"), VORNCRAFT_BANNER_URL},
        {QStringLiteral("vorncraftSettingsUrl"), VORNCRAFT_SETTINGS_URL},
        {QStringLiteral("termsUrl"), TERMS_URL},
        {QStringLiteral("optrellGuidesUrl"), OPTRELL_GUIDES_URL},
        // A file address of the cleaned absolute path (no doubled slash before it).
        {QStringLiteral("optrellLicensesUrl"),
         QUrl::fromLocalFile(QDir::cleanPath(getApplicationResourcesDirPath() + OPTRELL_LICENSES_FILENAME)).toString()},
        {QStringLiteral("privacyPolicyUrl"), PRIVACY_POLICY_URL},
        {QStringLiteral("licenseAgreementUrl"), LICENSE_AGREEMENT_URL},
        {QStringLiteral("reportLensCopyrightUrl"), REPORT_LENS_COPYRIGHT_URL},
        {QStringLiteral("showMenuBar"), SHOW_MENU_BAR},
        {QStringLiteral("isWindowsOS"), IS_WINDOWS_OS},
        {QStringLiteral("helpPageUrl"), HELP_PAGE_URL},
        {QStringLiteral("defaultPicturesDir"), DEFAULT_PICTURES_DIRECTORY},
        {QStringLiteral("defaultMoviesDir"), DEFAULT_MOVIES_DIRECTORY},
        {QStringLiteral("isMicrophoneChoosingEnabled"), IS_MICROPHONE_CHOOSING_ENABLED},
        {QStringLiteral("isResolutionChoosingEnabled"), IS_RESOLUTION_CHOOSING_ENABLED},
        {QStringLiteral("isDarkMode"), IS_DARK_MODE()},
        {QStringLiteral("frameScalingWarningTitle"), FRAME_SCALING_PERFORMANCE_WARNING_TITLE},
        {QStringLiteral("frameScalingWarningLong"), FRAME_SCALING_PERFORMANCE_WARNING_LONG},
        // Where the desktop has no menu bar of its own, windows carry their menus themselves.
        {QStringLiteral("hasNativeMenuBar"), hasNativeMenuBar()},
    };
}

}  // namespace VCam::Constants::QML
