// The script classes "DepthProcessingOptions" (with its "HoleFillingStrategy" values) and
// "DepthTextureProvider".

#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Resources {

// The accessor lambdas forward to the C++ getters and setters, so script writes take effect
// directly on the live objects. Each begin call needs its matching end call, and the options class
// is registered ahead of the provider that returns it.
void DepthTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::PUBLIC;
    using Options = DepthProcessingOptions;
    using Self = DepthTextureProvider;

    binder.beginClass<Options, ScriptObject>("DepthProcessingOptions", INTERNAL);
    binder.addProperty(
        "guidedFilterEnabled", [](Options& self) { return self.getGuidedFilterEnabled(); },
        [](Options& self, bool value) { self.setGuidedFilterEnabled(value); }, INTERNAL);
    // Read as a plain integer, the form in which the enum values are registered below, so a script
    // can compare the property with them; the setter takes the enum type itself.
    binder.addProperty(
        "holeFillingStrategy", [](Options& self) { return static_cast<std::int32_t>(self.getHoleFillingStrategy()); },
        [](Options& self, HoleFillingStrategy value) { self.setHoleFillingStrategy(value); }, INTERNAL);
    binder.addProperty(
        "holeReplacementValue", [](Options& self) { return self.getHoleReplacementValue(); },
        [](Options& self, float value) { self.setHoleReplacementValue(value); }, INTERNAL);
    binder.addProperty(
        "alignFrontFacingDepthToImage", [](Options& self) { return self.getAlignFrontFacingDepthToImage(); },
        [](Options& self, bool value) { self.setAlignFrontFacingDepthToImage(value); }, INTERNAL);
    binder.addProperty(
        "cropDepthToImage", [](Options& self) { return self.getCropDepthToImage(); },
        [](Options& self, bool value) { self.setCropDepthToImage(value); }, INTERNAL);
    binder.endClass();
    // A scope of the same name as the class nests the enum under it, giving the path
    // DepthProcessingOptions.HoleFillingStrategy.FixedValue. The two nested scopes take two
    // endScope calls.
    binder.beginScope("DepthProcessingOptions", INTERNAL);
    binder.beginScope("HoleFillingStrategy", INTERNAL);
    binder.addEnumValue("None", static_cast<std::int32_t>(HoleFillingStrategy::None), INTERNAL);
    binder.addEnumValue("MinimumInWindow", static_cast<std::int32_t>(HoleFillingStrategy::MinimumInWindow), INTERNAL);
    binder.addEnumValue("FixedValue", static_cast<std::int32_t>(HoleFillingStrategy::FixedValue), INTERNAL);
    binder.endScope();
    binder.endScope();

    binder.beginClass<Self, TextureProvider>("DepthTextureProvider", PUBLIC);
    // A null asset is accepted and clears the model.
    binder.addExternalMethod(
        "setModelBinAsset",
        [](Self& self, std::shared_ptr<Primitives::BinAsset> asset) { self.setModelBinAsset(asset); }, INTERNAL);
    // Apart from the class itself, the one entry registered as PUBLIC here. The point's
    // coordinates lie in [0; 1), and the answer is -1 while there is no depth map.
    binder.addExternalMethod(
        "getDepth", [](Self& self, glm::vec2 point) { return self.getDepthValue(point); }, PUBLIC);
    binder.addExternalMethod(
        "getScale", [](Self& self) { return self.getScale(); }, INTERNAL);
    binder.addProperty(
        "model", [](Self& self) { return self.getModel(); },
        [](Self& self, std::shared_ptr<Primitives::DepthExtractionModel> model) { self.setModel(std::move(model)); },
        INTERNAL);
    // Read-only because the provider keeps one options object for its whole life: scripts change
    // the fields of that object but can't put another in its place.
    binder.addReadOnlyProperty([](Self& self) { return self.getDepthProcessingOptions(); }, "depthProcessingOptions",
                               INTERNAL);
    // This is 10 divided by the current depth scale: a scale of 2 gives 5, and without a depth map
    // the scale counts as 1, which gives 10.
    binder.addExternalMethod(
        "getDepthToDisparityNumerator", [](Self& self) { return self.getDepthToDisparityNumerator(); }, INTERNAL);
    // The flag is stored in the options object but is offered to scripts on the provider.
    binder.addProperty(
        "dilatedDepthEnabled", [](Self& self) { return self.getDilatedDepthEnabled(); },
        [](Self& self, bool value) { self.setDilatedDepthEnabled(value); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
