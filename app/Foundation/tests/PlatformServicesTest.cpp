/*
 * Checks where crash reports are kept, and what the helpers for the native context and dark mode
 * answer when there is nothing to convert or ask.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QOpenGLContext>

#include "FoundationFixture.h"
#include "app/Foundation/CrashReporting.h"
#include "app/Foundation/GLContextConverter.h"
#include "app/Foundation/MacDarkModeCheck.h"
#include "platform/crashreport/CrashReport.h"

namespace {

class PlatformServicesTest : public UserFoldersTest {};

TEST_F(PlatformServicesTest, CrashReportsGoToTheDataFolder) {
    VCam::CrashReporting::setupCrashReporting();
    // XDG_DATA_HOME from the fixture, then the organization and application names it set.
    const QString expected = QString::fromStdString(temp.path()) + "/XDG_DATA_HOME/Quor/Quor Camera/CrashReports/";
    // The report path may go on below this folder, so just its beginning is compared.
    EXPECT_TRUE(QString::fromStdString(Platform::CrashReport::reportPath()).startsWith(expected))
        << Platform::CrashReport::reportPath();
    EXPECT_TRUE(QDir(expected).exists());
}

TEST_F(PlatformServicesTest, WithoutAGuiThereIsNoNativeContextAndNoDarkMode) {
    EXPECT_EQ(VCam::GLContextConverter::convertQOpenGLContextToNS(nullptr), nullptr);
    EXPECT_FALSE(VCam::MacDarkModeCheck::isDarkMode());
}

}  // namespace
