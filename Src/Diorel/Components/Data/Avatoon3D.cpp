#include "Src/Diorel/Components/Data/Avatoon3D.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

Avatoon3D::~Avatoon3D() = default;

void Avatoon3D::bindScript(Scripting::Binder& binder) {
    binder.beginClass<Avatoon3D, AbstractData>("Avatoon3D", Infrastructure::VisibilityLevel::RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
