#pragma once
// The base of the data objects that data providers hand to scripts. Data objects are
// shared: the provider, every script handle and every pending callback hold them.

#include <string>
#include <string_view>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Components {

// A data class names itself through isOfType only: getTypeName stays the base's
// "ScriptObject.ScriptObject", which is what lenses read.
class AbstractData : public ScriptObject {
public:
    bool isOfType(std::string_view name) const override {
        return name == "AbstractData" || ScriptObject::isOfType(name);
    }

    // The script class "AbstractData", without members.
    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Components
