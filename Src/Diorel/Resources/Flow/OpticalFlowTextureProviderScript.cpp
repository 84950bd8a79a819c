// The script class "OpticalFlowTextureProvider".

#include <cmath>

#include "Src/Diorel/Resources/Flow/OpticalFlowTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Resources {

namespace {
// Script numbers that are not finite count as 0.
float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }
}  // namespace

void OpticalFlowTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = OpticalFlowTextureProvider;
    binder.beginClass<Self, TextureProvider>("OpticalFlowTextureProvider", INTERNAL);
    binder.addProperty(
        "deviceMotionCompensated", [](Self& self) { return self.getDeviceMotionCompensationEnabled(); },
        [](Self& self, bool enabled) { self.setDeviceMotionCompensationEnabled(enabled); }, INTERNAL);
    binder.addExternalMethod(
        "isOpticalFlowSupported", [](Self& self) { return self.isOpticalFlowTrackingSupported(); }, INTERNAL);
    binder.addExternalMethod(
        "getGlobalFlow", [](Self& self) { return self.getGlobalFlow(); }, INTERNAL);
    binder.addExternalMethod(
        "getFlowAt", [](Self& self, float x, float y) { return self.getFlowAt(finiteOrZero(x), finiteOrZero(y)); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
