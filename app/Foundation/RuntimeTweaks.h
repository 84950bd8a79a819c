#pragma once
// Process-wide switches for diagnostics; all off at start.

namespace VCam::RuntimeTweaks {

// Whether the crash shortcut may raise the crash-report client's test crash.
bool isCrashTestTweakEnabled();
void setCrashTestTweakEnabled(bool enabled);

}  // namespace VCam::RuntimeTweaks
