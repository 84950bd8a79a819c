#include "Src/Diorel/Components/Data/DeviceMotion.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

DeviceMotion::~DeviceMotion() = default;

void DeviceMotion::bindScript(Scripting::Binder& binder) {
    binder.beginClass<DeviceMotion, AbstractData>("DeviceMotion", Infrastructure::VisibilityLevel::RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
