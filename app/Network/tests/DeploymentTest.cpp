#include <gtest/gtest.h>

#include <QtGlobal>

#include "app/Network/Deployment.h"

namespace {

// The environment names a catalogue or leaves the built-in address, which no
// catalogue answers here: the window tells the two apart.
TEST(Deployment, ALensCatalogueCountsAsConfiguredOnlyWhenTheEnvironmentNamesOne) {
    const QByteArray before = qgetenv("QUOR_LENS_SERVER");
    const bool wasSet = qEnvironmentVariableIsSet("QUOR_LENS_SERVER");
    qunsetenv("QUOR_LENS_SERVER");
    const VCam::Deployment::Values builtIn = VCam::Deployment::fromEnvironment();
    EXPECT_FALSE(builtIn.lensServerConfigured);
    EXPECT_EQ(builtIn.lensServerOrigin, VCam::Deployment::Values().lensServerOrigin);
    qputenv("QUOR_LENS_SERVER", "https://127.0.0.1:4443");
    const VCam::Deployment::Values named = VCam::Deployment::fromEnvironment();
    EXPECT_TRUE(named.lensServerConfigured);
    EXPECT_EQ(named.lensServerOrigin, QStringLiteral("https://127.0.0.1:4443"));
    if (wasSet)
        qputenv("QUOR_LENS_SERVER", before);
    else
        qunsetenv("QUOR_LENS_SERVER");
}

}  // namespace
