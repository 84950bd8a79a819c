/*
 * Keeps the switch in an atomic, so threads can read and set it without a lock.
 */
#include "app/Foundation/RuntimeTweaks.h"

#include <atomic>

namespace VCam::RuntimeTweaks {
namespace {
std::atomic<bool> crashTest{false};
}  // namespace

bool isCrashTestTweakEnabled() { return crashTest; }
void setCrashTestTweakEnabled(bool enabled) { crashTest = enabled; }

}  // namespace VCam::RuntimeTweaks
