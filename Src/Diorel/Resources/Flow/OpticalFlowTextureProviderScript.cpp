// The script class "OpticalFlowTextureProvider".

#include <cmath>

#include "Src/Diorel/Resources/Flow/OpticalFlowTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

namespace BV::Diorel::Resources {

namespace {
using dukglue::detail::ScriptNumber;

// The point is read as one pair: both coordinates become 0 when either is not finite.
glm::vec2 queryPoint(ScriptNumber x, ScriptNumber y) {
    // Zeroing the pair keeps it within the range that getFlowAt accepts: (NaN, 0.5) gives the flow
    // at (0, 0), where NaN itself would make the query throw.
    if (!std::isfinite(x.value) || !std::isfinite(y.value))
        return {0.0f, 0.0f};
    // Finite values are not clamped, so a script asking for (2, 0.5) still gets the range error
    // from getFlowAt.
    return {static_cast<float>(x.value), static_cast<float>(y.value)};
}
}  // namespace

void OpticalFlowTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = OpticalFlowTextureProvider;
    // The members added up to endClass belong to this class, so each addition must stay between
    // the two calls.
    binder.beginClass<Self, TextureProvider>("OpticalFlowTextureProvider", INTERNAL);
    binder.addProperty(
        "deviceMotionCompensated", [](Self& self) { return self.getDeviceMotionCompensationEnabled(); },
        [](Self& self, bool enabled) { self.setDeviceMotionCompensationEnabled(enabled); }, INTERNAL);
    binder.addExternalMethod(
        "isOpticalFlowSupported", [](Self& self) { return self.isOpticalFlowTrackingSupported(); }, INTERNAL);
    binder.addExternalMethod(
        "getGlobalFlow", [](Self& self) { return self.getGlobalFlow(); }, INTERNAL);
    // The coordinates arrive as ScriptNumber so that queryPoint can test them before they are
    // narrowed to float.
    binder.addExternalMethod(
        "getFlowAt",
        [](Self& self, ScriptNumber x, ScriptNumber y) {
            const glm::vec2 point = queryPoint(x, y);
            return self.getFlowAt(point.x, point.y);
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
