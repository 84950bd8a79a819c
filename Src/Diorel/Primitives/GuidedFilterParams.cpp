/*
 * Lets the filter run only when it is switched on and the target device class is at least
 * minOtherDeviceClass.
 */
#include "Src/Diorel/Primitives/GuidedFilterParams.h"

#include "Src/Common/DeviceProperties.h"

namespace BV::Diorel::Rendering {

bool GuidedFilterParams::isEnabled() const {
    return enabled && minOtherDeviceClass <= DeviceProperties::getTargetDeviceClass();
}

}  // namespace BV::Diorel::Rendering
