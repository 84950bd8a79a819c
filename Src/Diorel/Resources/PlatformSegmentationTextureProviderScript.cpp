// The script class "PlatformSegmentationTextureProvider" and the enum "PlatformMaskType".

#include "Src/Diorel/Resources/PlatformSegmentationTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Resources {

// The enum's scope is closed before the class is opened, so the two names stand side by side and
// neither is nested in the other.
void PlatformSegmentationTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = PlatformSegmentationTextureProvider;
    binder.beginScope("PlatformMaskType", INTERNAL);
    // Scripts get the enum as plain int32 numbers. The selectedMask getter below casts to the same
    // type, so its result can be compared with these values.
    binder.addEnumValue("Portrait", static_cast<std::int32_t>(PlatformMaskType::Portrait), INTERNAL);
    binder.addEnumValue("Person", static_cast<std::int32_t>(PlatformMaskType::Person), INTERNAL);
    binder.endScope();
    binder.beginClass<Self, TextureProvider>("PlatformSegmentationTextureProvider", INTERNAL);
    binder.addProperty(
        "binarizeThreshold", [](Self& self) { return self.getBinarizeThreshold(); },
        [](Self& self, double threshold) { self.setBinarizeThreshold(threshold); }, INTERNAL);
    // The two directions differ in type: reading yields the int32 number, while writing takes a
    // PlatformMaskType, so the conversion from the script's value is left to the binder.
    binder.addProperty(
        "selectedMask", [](Self& self) { return static_cast<std::int32_t>(self.getSelectedMask()); },
        [](Self& self, PlatformMaskType kind) { self.setSelectedMask(kind); }, INTERNAL);
    binder.addProperty(
        "cropMaskToCameraFrame", [](Self& self) { return self.getCropMaskToCameraFrame(); },
        [](Self& self, bool crop) { self.setCropMaskToCameraFrame(crop); }, INTERNAL);
    // These three are methods, so a script has to call them; each call asks the provider afresh,
    // with nothing kept here.
    binder.addExternalMethod(
        "isMaskAvailable", [](Self& self) { return self.isMaskAvailable(); }, INTERNAL);
    binder.addExternalMethod(
        "getSupportedMasks", [](Self& self) { return self.getSupportedMasks(); }, INTERNAL);
    binder.addExternalMethod(
        "getMaskPercentage", [](Self& self) { return self.getMaskPercentage(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
