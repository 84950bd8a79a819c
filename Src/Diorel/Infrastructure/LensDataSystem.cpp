/*
 * Holds the host's values for a lens and the one callback that waits for them. requestLensData
 * stores the callback and passes the lens id to the host's delegate; the answer comes in through
 * setLensData, which fills the table before it calls the callback. Reads go through
 * getValueOrWarn, which answers with an empty value instead of failing.
 */
#include "Src/Diorel/Infrastructure/LensDataSystem.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/LensDataDelegate.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Infrastructure {

LensDataSystem::LensDataSystem(Scene* scene) : scene_(scene) { data_.max_load_factor(1.0f); }

void LensDataSystem::requestLensData(const OnReadyCallback& onReady) {
    // Kept also when the request fails: data that the effect hands over later still reaches it.
    onReady_ = onReady;
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    auto delegate = lens && lens->delegates ? lens->delegates->getLensDataDelegate().lock() : nullptr;
    if (!delegate)
        throw Exception(
            "[Core][LensDataSystem] no LensDataDelegate provided to ComplexEffect before calling system's "
            "methods.");
    delegate->requestLensData(lens->lensId);
}

// Each answer replaces the whole table: after {a, b}, an answer with only {b} makes a an unknown
// key. The callback is not cleared, so a further answer calls it again.
void LensDataSystem::setLensData(const std::unordered_map<std::string, BV::Any>& data) {
    ready_ = true;
    data_.clear();
    for (const auto& [key, value] : data)
        data_.emplace(key, Primitives::AnyWrapper(value));
    // The data is in place first: a callback whose script has gone throws std::bad_weak_ptr to
    // the caller, and the data stays readable.
    if (onReady_)
        (*onReady_)();
}

Primitives::AnyWrapper LensDataSystem::getValueOrWarn(const std::string& key) const {
    // Checked before the lookup so that the warnings tell a read that came too early from a wrong
    // key. Nothing resets ready_, so after the first answer only the second warning can occur.
    if (!ready_) {
        BV_LOG_WARNING(
            "[Core][LensDataSystem] lens hasn't been yet provided from the client app, please wait until "
            "isLensDataReady() == true.\n");
        return Primitives::AnyWrapper(BV::Any());
    }
    if (auto found = data_.find(key); found != data_.end())
        return found->second;
    BV_LOG_WARNING("[Core][LensDataSystem] %s is a wrong key for lens data.\n", key.c_str());
    return Primitives::AnyWrapper(BV::Any());
}

void LensDataSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using S = LensDataSystem;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<S, ScriptObject>("LensDataSystem", INTERNAL);
    binder.addExternalMethod(
        "requestLensData",
        [](S& s, Function onReady) {
            // The script function is wrapped in the same typed callback that native callers pass,
            // so both kinds of request take one path.
            s.requestLensData(OnReadyCallback::element_type::fromScript(Events::holdScriptFunction(onReady)));
        },
        INTERNAL);
    binder.addExternalMethod(
        "getLensData", [](S& s, std::string key) { return s.getLensData(key); }, INTERNAL);
    binder.addExternalMethod(
        "isLensDataReady", [](S& s) { return s.isLensDataReady(); }, INTERNAL);
    binder.endClass();
    // The constants spare scripts the literal keys: LensDataKey.QuorSendWithLens holds
    // "quorSendWithLens", ready to hand to getLensData.
    binder.beginScope("LensDataKey", INTERNAL);
    binder.addStringConstant("QuorSendWithLens", kQuorSendWithLens, INTERNAL);
    binder.addStringConstant("StoryPostWithLens", kStoryPostWithLens, INTERNAL);
    binder.addStringConstant("QuorReceivedWithLens", kQuorReceivedWithLens, INTERNAL);
    binder.addStringConstant("QuorSavedWithLens", kQuorSavedWithLens, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Infrastructure
