/*
 * Keeps the state of the current hint and passes each showing and hiding on to the host's
 * delegate, if it still lives. An empty hintId_ means that no hint is up, which lets update and
 * the plain hideHint return early. Each showHint overwrites the state of the one before and sets
 * either a time limit or an awaited trigger, clearing the other. The ways of hiding meet in
 * hideCurrent.
 */
#include "Src/Effects/HintsManager.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/TimeMachine.h"
#include "Src/Effects/HostDelegates.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

namespace {
// Filled when the program starts.
const std::map<std::string, std::string> HINTS{
    {"blink", "lens_hint_blink"},
    {"faceSwap", "lens_hint_face_swap"},
    {"faceSwapCameraRoll", "lens_hint_face_swap_camera_roll"},
    {"kiss", "lens_hint_kiss"},
    {"openMouth", "lens_hint_open_your_mouth"},
    {"raiseEyeBrows", "lens_hint_raise_your_eyebrows"},
    {"raiseEyeBrowsOrOpenMouth", "lens_hint_raise_eyebrows_or_open_mouth"},
    {"smile", "lens_hint_smile"},
    {"tryFriend", "lens_hint_try_friend"},
    {"voiceChanger", "lens_hint_voice_changer"},
};

float engineFrameTime() { return static_cast<float>(TimeMachine::Instance()->lastFrameTime); }
}  // namespace

void HintsManager::showHint(const std::string& owner, const std::string& hintId, float duration) {
    owner_ = owner;
    hintId_ = hintId;
    // A duration within 0.00001 of -1 counts as no limit, and the stored -1 fails the "> 0" test
    // in update. Otherwise a duration of 3 at frame time 10 gives a hide time of 13.
    hideTime_ = std::fabs(1.0f + duration) < 0.00001f
                    ? -1.0f
                    : static_cast<float>(TimeMachine::Instance()->lastFrameTime + duration);
    hideEvent_.clear();
    if (auto delegate = delegate_.lock())
        delegate->showHint(owner_, hintId_);
}

void HintsManager::showHint(const std::string& owner, const std::string& hintId, const std::string& hideEvent) {
    owner_ = owner;
    hintId_ = hintId;
    hideTime_ = 0.0f;
    hideEvent_ = hideEvent;
    if (auto delegate = delegate_.lock())
        delegate->showHint(owner_, hintId_);
}

void HintsManager::hideHint() {
    if (hintId_.empty())
        return;
    hideCurrent();
}

void HintsManager::hideHint(const std::string& hintId) {
    if (hintId == hintId_)
        hideCurrent();
}

void HintsManager::hideCurrent() {
    // Cleared before the host is told, while owner_ stays because the call below still needs it.
    hintId_.clear();
    hideEvent_.clear();
    hideTime_ = 0.0f;
    if (auto delegate = delegate_.lock())
        delegate->hideHint(owner_);
}

void HintsManager::update(const TrackingData* trackingData) {
    if (hintId_.empty())
        return;
    // Both 0 and -1 fail the first test, so a hint without a time limit falls through to the
    // trigger check.
    if (hideTime_ > 0.0f && engineFrameTime() >= hideTime_) {
        hideHint();
        return;
    }
    if (hideEvent_.empty() || !trackingData)
        return;
    const auto& triggers = trackingData->faceTrackingData.expressions.triggers;
    if (std::find(triggers.begin(), triggers.end(), hideEvent_) != triggers.end())
        hideHint();
}

const std::map<std::string, std::string>& HintsManager::getHintsMap() { return HINTS; }

}  // namespace BV
