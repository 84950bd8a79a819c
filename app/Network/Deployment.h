#pragma once
// Values fixed by whoever deploys the application, never by its user: the
// servers' addresses, the lens signing key, an extra trusted certificate
// authority, limits of the network layer. Each has a built-in default; the
// environment can override the addresses, the key and the authority, and
// tests and tools set them directly. Read on the GUI thread.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace VCam::Deployment {

struct Values {
    QString lensServerOrigin = QStringLiteral("https://lenses.quor.com");  // QUOR_LENS_SERVER
    // Whether a lens catalogue was named (QUOR_LENS_SERVER, or a tool or test setting the
    // address): without one, no lenses arrive, and the window says where they come from.
    bool lensServerConfigured = false;
    QString analyticsOrigin = QStringLiteral("https://analytics.quor.com");  // QUOR_ANALYTICS_SERVER
    QString requestOrigin = QStringLiteral("https://localhost/");            // the "Origin" header
    QString deepLinkSite = QStringLiteral("https://quor.com");               // QUOR_DEEPLINK_SITE
    // Base64 of the DER SubjectPublicKeyInfo of the P-384 key that signs lenses.
    QString lensSigningKey = QStringLiteral(  // QUOR_LENS_SIGNING_KEY
        "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEz/3Sz0/VCSEsoiUYbo+MYEteytO+eejNB3qqtX2Evd3AjDgVzMoUKNNK3r3hp3XJ"
        "3JCaPYrNZ1987rN9Rp98mrkZRZrzZmFlUovoPyOPAF2Ul1tgorOrUO/18lDYuPlJ");
    // Base64 of the DER SubjectPublicKeyInfo of the P-384 key that signs installers
    // (their detached signature at the download address + ".sig").
    QString installerSigningKey = QStringLiteral(  // QUOR_INSTALLER_SIGNING_KEY
        "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEz/3Sz0/VCSEsoiUYbo+MYEteytO+eejNB3qqtX2Evd3AjDgVzMoUKNNK3r3hp3XJ"
        "3JCaPYrNZ1987rN9Rp98mrkZRZrzZmFlUovoPyOPAF2Ul1tgorOrUO/18lDYuPlJ");
    // The desktop's opener that starts a checked installer.
    QString installerOpener = QStringLiteral("xdg-open");  // QUOR_INSTALLER_OPENER
    QByteArray extraCaPem;  // PEM certificates trusted besides the system's; QUOR_EXTRA_CA_FILE names a file
    int keychainTimeoutMs = 10'000;
    int connectTimeoutMs = 2'000;
    int transferTimeoutMs = 30'000;  // no byte moving for this long ends a transfer
    // However steadily bytes move, a transfer ends this long after it began.
    int answerDeadlineMs = 2 * 60'000;             // catalogue and other JSON answers
    int archiveDeadlineMs = 30 * 60'000;           // lens archives and packages
    qint64 maxAnswerBytes = 16ll * 1024 * 1024;    // catalogue and other JSON answers
    qint64 maxArchiveBytes = 512ll * 1024 * 1024;  // lens archives and packages
};

// The defaults with the environment's overrides.
Values fromEnvironment();
// The values in force: fromEnvironment(), read once.
const Values& values();
// Replaces them for the rest of the run (tests, tools); the kept lens server address is
// built again from them at its next use.
void setValues(const Values& values);

}  // namespace VCam::Deployment
