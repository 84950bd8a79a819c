/*
 * Keeps one process-wide set of deployment settings: the first values() call lays the environment
 * over the built-in defaults, later calls return that kept copy, and setValues() replaces it and
 * drops the lens address derived from it.
 */
#include "app/Network/Deployment.h"

#include <QFile>
#include <optional>

#include "app/Network/internal/KeptServerAddress.h"

namespace VCam::Deployment {

Values fromEnvironment() {
    Values v;
    // Tests presence, not content: a variable set to nothing still replaces the default.
    auto take = [](const char* name, QString& target) {
        if (qEnvironmentVariableIsSet(name))
            target = qEnvironmentVariable(name);
    };
    take("QUOR_LENS_SERVER", v.lensServerOrigin);
    v.lensServerConfigured = qEnvironmentVariableIsSet("QUOR_LENS_SERVER");
    take("QUOR_ANALYTICS_SERVER", v.analyticsOrigin);
    take("QUOR_DEEPLINK_SITE", v.deepLinkSite);
    take("QUOR_LENS_SIGNING_KEY", v.lensSigningKey);
    take("QUOR_INSTALLER_SIGNING_KEY", v.installerSigningKey);
    take("QUOR_INSTALLER_OPENER", v.installerOpener);
    if (qEnvironmentVariableIsSet("QUOR_EXTRA_CA_FILE")) {
        QFile file(qEnvironmentVariable("QUOR_EXTRA_CA_FILE"));
        if (file.open(QIODevice::ReadOnly))
            v.extraCaPem = file.readAll();
    }
    return v;
}

namespace {

std::optional<Values>& current() {
    static std::optional<Values> values;
    return values;
}

}  // namespace

const Values& values() {
    if (!current())
        current() = fromEnvironment();
    return *current();
}

void setValues(const Values& values) {
    // Assigned in place, so a reference obtained earlier from values() shows the new settings.
    current() = values;
    Constants::Network::forgetLensServerUrl();
}

}  // namespace VCam::Deployment
