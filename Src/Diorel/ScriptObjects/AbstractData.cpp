/*
 * Registers the data objects' base with the binder under ScriptObject, at RESTRICTED visibility,
 * closing the class it opens.
 */
#include "Src/Diorel/ScriptObjects/AbstractData.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

void AbstractData::bindScript(Scripting::Binder& binder) {
    binder.beginClass<AbstractData, ScriptObject>("AbstractData", Infrastructure::VisibilityLevel::RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
