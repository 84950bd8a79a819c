#include "Src/Diorel/Components/Data/Segmentation.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

Segmentation::~Segmentation() = default;

void Segmentation::bindScript(Scripting::Binder& binder) {
    binder.beginClass<Segmentation, AbstractData>("Segmentation", Infrastructure::VisibilityLevel::INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
