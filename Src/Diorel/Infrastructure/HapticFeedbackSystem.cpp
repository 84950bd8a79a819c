/*
 * Looks up the host's haptic delegate anew at each request and exposes the call and its effect
 * types to scripts.
 */
#include "Src/Diorel/Infrastructure/HapticFeedbackSystem.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Infrastructure {

void HapticFeedbackSystem::hapticFeedback(HapticFeedbackType type) const {
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    // A gap at any link of this chain ends as a null delegate; a delegate that is found is held
    // alive by lock for the call.
    auto delegate = lens && lens->delegates ? lens->delegates->getHapticFeedbackDelegate().lock() : nullptr;
    if (!delegate) {
        BV_LOG_ERROR("No HapticFeedbackDelegate set or delegate deallocated");
        return;
    }
    // lens cannot be null here, since a delegate can only have come through it.
    delegate->hapticFeedback(lens->lensId, type);
}

void HapticFeedbackSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    binder.beginScope("HapticFeedbackType", INTERNAL);
    // The values are cast from the native enum, so the script constants follow it.
    binder.addEnumValue("TapticEngine", static_cast<int>(HapticFeedbackType::TapticEngine), INTERNAL);
    binder.addEnumValue("Vibration", static_cast<int>(HapticFeedbackType::Vibration), INTERNAL);
    binder.endScope();
    binder.beginClass<HapticFeedbackSystem, ScriptObject>("HapticFeedbackSystem", INTERNAL);
    binder.addExternalMethod(
        "hapticFeedback", [](HapticFeedbackSystem& s, HapticFeedbackType type) { s.hapticFeedback(type); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
