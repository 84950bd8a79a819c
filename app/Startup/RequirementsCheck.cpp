/*
 * Gathers the problems found by the system and permission checks, then acts on them: a critical
 * one ends the process, warnings are joined into a single question. The checks only report and
 * show no message box of their own, so the decision to exit lies in applyCorrespondingActions.
 * Both message boxes can be replaced by functions, which lets that decision run without a window.
 */
#include "app/Startup/RequirementsCheck.h"
#include "app/Startup/internal/RequirementsDialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QOperatingSystemVersion>
#include <cstdlib>

namespace VCam::RequirementsCheck {

namespace {

// An empty member means the real message box is shown; each of the two is looked up at the moment
// of use.
Dialogs& testDialogs() {
    static Dialogs dialogs;
    return dialogs;
}

QString osText() {
    return QCoreApplication::translate(
        "QObject", "Your operating system is not supported. Please update to a newer, supported version.");
}

QString closingText() {
    return QCoreApplication::translate(
        "QObject",
        "Unfortunately, this means Quor Camera may not be stable and could crash. Please proceed at your own risk.");
}

void showCritical(const QString& text) {
    if (testDialogs().critical) {
        testDialogs().critical(text);
        return;
    }
    QMessageBox::critical(nullptr, QString(), text, QMessageBox::Ok);
}

// True means carry on. Only the Open button gives it, so cancelling or closing the box counts as a
// refusal.
bool showWarning(const QString& text) {
    if (testDialogs().warning)
        return testDialogs().warning(text);
    return QMessageBox::warning(nullptr, QString(), text, QMessageBox::Open | QMessageBox::Cancel,
                                QMessageBox::NoButton) == QMessageBox::Open;
}

}  // namespace

void setDialogsForTesting(Dialogs dialogs) { testDialogs() = std::move(dialogs); }

std::vector<Error> checkAllRequirements() {
    std::vector<Error> problems;
    // Both checks run before the loop starts, so the permissions are requested even when the
    // system is too old.
    for (const Error& found : {checkOsVersion(), checkForWebcamPermissions()})
        if (found.type != None)
            problems.push_back(found);
    return problems;
}

Error checkOsVersion() {
    // Only macOS has a version to be too old here; elsewhere Qt answers an unknown
    // system of version -1, which would warn at every start.
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    if (current.type() != QOperatingSystemVersion::MacOS)
        return {};
    // 10.10 still warns, 10.11 passes, and 11.0 passes on its major number whatever the minor one
    // is.
    if (current.majorVersion() < 10 || (current.majorVersion() == 10 && current.minorVersion() <= 10))
        return {Warning, osText()};
    return {};
}

// The microphone is asked for only once the camera is granted, so at most one problem is returned.
Error checkForWebcamPermissions() {
    const Error camera = MacWebcamPermission::acquirePermission(MacWebcamPermission::Camera);
    if (camera.type != None)
        return camera;
    return MacWebcamPermission::acquirePermission(MacWebcamPermission::Microphone);
}

void applyCorrespondingActions(const std::vector<Error>& problems, CheckMode mode) {
    if (problems.empty())
        return;
    bool warned = false;
    for (const Error& problem : problems) {
        if (problem.type == Warning) {
            warned = true;
        } else if (problem.type == Critical) {
            // Silent mode leaves out the message, not the exit.
            if (mode == Interactive)
                showCritical(problem.message);
            std::exit(1);
        }
    }
    if (mode == Silent || !warned)
        return;
    QString text;
    // No critical problem gets this far, so these are the warnings; the space after each keeps it
    // apart from the next and from the closing text.
    for (const Error& problem : problems)
        text += problem.message + " ";
    text += closingText();
    if (!showWarning(text))
        std::exit(1);
}

void processAllRequirements(CheckMode mode) { applyCorrespondingActions(checkAllRequirements(), mode); }

}  // namespace VCam::RequirementsCheck
