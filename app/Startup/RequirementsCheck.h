#pragma once
// What the machine must allow before the application starts: the camera and
// microphone permissions (and, on macOS only, a recent enough system). A
// critical problem ends the process with exit code 1; warnings let the user
// decide, or pass silently in the minimized mode.

#include <QString>
#include <vector>

#include "app/Camera/CaptureDevices.h"

namespace VCam::RequirementsCheck {

enum Type : int32_t { None = 0, Warning = 1, Critical = 2 };
enum CheckMode : int32_t { Interactive = 0, Silent = 1 };

void processAllRequirements(CheckMode mode);
std::vector<Error> checkAllRequirements();
Error checkOsVersion();
Error checkForWebcamPermissions();
// May end the process with exit code 1.
void applyCorrespondingActions(const std::vector<Error>& problems, CheckMode mode);

}  // namespace VCam::RequirementsCheck
