#include "Src/Diorel/Components/Data/Location.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

Location::~Location() = default;

void Location::bindScript(Scripting::Binder& binder) {
    binder.beginClass<Location, AbstractData>("Location", Infrastructure::VisibilityLevel::INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
