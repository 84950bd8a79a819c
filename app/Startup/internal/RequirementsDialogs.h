#pragma once
// The message boxes of the requirements check, replaceable by the package's tests.

#include <QString>
#include <functional>

namespace VCam::RequirementsCheck {

// A critical box (text) and a warning box (text) that answers true for Open.
struct Dialogs {
    std::function<void(const QString&)> critical;
    std::function<bool(const QString&)> warning;
};
// Dialogs of the tests' own (empty members: the message boxes again).
void setDialogsForTesting(Dialogs dialogs);

}  // namespace VCam::RequirementsCheck
