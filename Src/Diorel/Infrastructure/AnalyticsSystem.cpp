/*
 * Turns a value into text and passes it to the lens effect's analytics manager. The string
 * overload of setEventValue does the sending and the others end in it: integers directly,
 * durations by way of the double overload. Scripts can call the string form only.
 */
#include "Src/Diorel/Infrastructure/AnalyticsSystem.h"

#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Infrastructure {

void AnalyticsSystem::setEventValue(const std::string& name, const std::string& value) {
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    // The manager is looked up at each call, so a value set before it exists is dropped, not kept
    // for later.
    if (!lens || !lens->delegates)
        return;
    if (auto* manager = lens->delegates->getAnalyticsManager())
        manager->addCustomEvent(name, value, lens->delegates->getCameraType());
}

void AnalyticsSystem::setEventValue(const std::string& name, int32_t value) {
    setEventValue(name, std::to_string(value));
}

void AnalyticsSystem::setEventValue(const std::string& name, double value) {
    setEventValue(name, NumberText::fixed(value));
}

// Other units convert at the call: 1.5 s arrives as 1500 and is sent as "1500.000000".
void AnalyticsSystem::setEventValue(const std::string& name, std::chrono::duration<double, std::milli> duration) {
    setEventValue(name, duration.count());
}

void AnalyticsSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::RESTRICTED;
    using System = AnalyticsSystem;
    binder.beginClass<System, ScriptObject>("AnalyticsSystem", RESTRICTED);
    binder.addExternalMethod(
        "setEventValue", [](System& s, std::string name, std::string value) { s.setEventValue(name, value); },
        RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
