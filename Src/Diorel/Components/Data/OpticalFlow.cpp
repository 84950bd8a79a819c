#include "Src/Diorel/Components/Data/OpticalFlow.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

OpticalFlow::~OpticalFlow() = default;

void OpticalFlow::bindScript(Scripting::Binder& binder) {
    binder.beginClass<OpticalFlow, AbstractData>("OpticalFlow", Infrastructure::VisibilityLevel::INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
