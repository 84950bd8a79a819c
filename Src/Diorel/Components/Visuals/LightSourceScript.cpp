// The light's script face: its values (estimated ones read back as estimated), the
// shadow settings, the environment textures and the render layers.

#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Core/LayerSetObject.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"

namespace BV::Diorel::Components {

// Registers the class by one chain of calls on the binder: beginClass opens it, each addProperty
// or addMethod adds one entry to it, and endClass closes it, so a new entry has to go between the
// two. An entry pairs the script name with the native accessors and a visibility level. The script
// name is what scripts depend on: renaming a native method is harmless as long as the string stays
// the same.
void LightSource::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = LightSource;
    using TextureArg = std::shared_ptr<Primitives::Texture>;
    // Component is given as the base class, so what it registers for scripts need not be repeated
    // here.
    binder.beginClass<LightSource, Component>("LightSource", PUBLIC);
    binder.addProperty(
        "intensity", [](Self& self) { return self.getIntensity(); }, [](Self& self, float v) { self.setIntensity(v); },
        PUBLIC);
    binder.addProperty(
        "color", [](Self& self) { return self.getColor(); }, [](Self& self, const glm::vec3& v) { self.setColor(v); },
        PUBLIC);
    // The setter goes through setCastsShadowsScript, not a plain setCastsShadows, so script writes
    // take their own path into the light.
    binder.addProperty(
        "castsShadows", [](Self& self) { return self.getCastsShadows(); },
        [](Self& self, bool v) { self.setCastsShadowsScript(v); }, PUBLIC);
    binder.addProperty(
        "shadowColor", [](Self& self) { return self.getShadowColor(); },
        [](Self& self, const glm::vec4& v) { self.setShadowColor(v); }, PUBLIC);
    // From here on, member pointers are passed directly where the accessors need no adapting; the
    // lambdas are kept for entries that wrap the call.
    binder.addProperty("shadowDensity", &Self::getShadowDensity, &Self::setShadowDensity, PUBLIC);
    binder.addProperty("shadowBlurRadius", &Self::getShadowBlurRadius, &Self::setShadowBlurRadius, PUBLIC);
    binder.addProperty("shadowTextureSize", &Self::getShadowTextureSize, &Self::setShadowTextureSize, INTERNAL);
    binder.addProperty("autoLightSourcePosition", &Self::getAutoLightSourcePosition, &Self::setAutoLightSourcePosition,
                       PUBLIC);
    binder.addProperty("autoShadowFrustumSize", &Self::getAutoShadowFrustumSize, &Self::setAutoShadowFrustumSize,
                       PUBLIC);
    binder.addProperty("autoShadowFrustumSizeExtend", &Self::getAutoShadowFrustumSizeExtend,
                       &Self::setAutoShadowFrustumSizeExtend, INTERNAL);
    binder.addProperty("shadowFrustumSize", &Self::getShadowFrustumSize, &Self::setShadowFrustumSize, PUBLIC);
    binder.addProperty("shadowFrustumNearClipPlane", &Self::getShadowFrustumNearClipPlane,
                       &Self::setShadowFrustumNearClipPlane, PUBLIC);
    binder.addProperty("shadowFrustumFarClipPlane", &Self::getShadowFrustumFarClipPlane,
                       &Self::setShadowFrustumFarClipPlane, PUBLIC);
    // Visibility is chosen per entry, not per group: of the three Gaussian values, sigma is PUBLIC
    // while kernel size and step are INTERNAL.
    binder.addProperty("gaussianBlurKernelSize", &Self::getGaussianBlurKernelSize, &Self::setGaussianBlurKernelSize,
                       INTERNAL);
    binder.addProperty("gaussianBlurSigma", &Self::getGaussianBlurSigma, &Self::setGaussianBlurSigma, PUBLIC);
    binder.addProperty("gaussianBlurStep", &Self::getGaussianBlurStep, &Self::setGaussianBlurStep, INTERNAL);
    binder.addProperty("useEstimation", &Self::getUseEstimation, &Self::setUseEstimation, INTERNAL);
    binder.addProperty(
        "estimationModel", [](Self& self) { return self.getEstimationModel(); },
        [](Self& self, const std::shared_ptr<Primitives::BinAsset>& model) { self.setEstimationModel(model); },
        INTERNAL);
    binder.addProperty("estimationIntensity", &Self::getEstimationIntensity, &Self::setEstimationIntensity, INTERNAL);
    binder.addProperty("useEnvmap", &Self::getUseEnvmap, &Self::setUseEnvmap, PUBLIC);
    binder.addProperty("envmapExposure", &Self::getEnvmapExposure, &Self::setEnvmapExposure, PUBLIC);
    binder.addProperty("envmapRotation", &Self::getEnvmapRotation, &Self::setEnvmapRotation, PUBLIC);
    // The four accessors are named because each is registered twice below, under an INTERNAL and a
    // PUBLIC name. Both names reach the same texture: a value written through diffuseEnvTexture is
    // read back through diffuseEnvmapTexture.
    const auto diffuseGet = [](Self& self) { return self.getDiffuseEnvTexture(); };
    // The texture arrives by value, so it can be moved on into the setter without another
    // reference count change.
    const auto diffuseSet = [](Self& self, TextureArg texture) { self.setDiffuseEnvTexture(std::move(texture)); };
    const auto specularGet = [](Self& self) { return self.getSpecularEnvTexture(); };
    const auto specularSet = [](Self& self, TextureArg texture) { self.setSpecularEnvTexture(std::move(texture)); };
    binder.addProperty("diffuseEnvTexture", diffuseGet, diffuseSet, INTERNAL);
    binder.addProperty("specularEnvTexture", specularGet, specularSet, INTERNAL);
    binder.addProperty("diffuseEnvmapTexture", diffuseGet, diffuseSet, PUBLIC);
    binder.addProperty("specularEnvmapTexture", specularGet, specularSet, PUBLIC);
    // Scripts see the layer as an object, not a number: the getter boxes the native value and the
    // setter unwraps it again.
    binder.addProperty(
        "renderLayer", [](Self& self) { return box(self.getRenderLayer()); },
        [](Self& self, const LayerRef& layer) {
            // A script may assign null, which arrives as an empty reference. This has to be caught
            // before layer->layer dereferences it; the script then gets an argument error whose
            // text starts with "Argument 0", from the 0 passed for %d.
            if (!layer)
                dukglue::detail::throwArgumentError("Argument %d: Value was null (native function expects reference)",
                                                    0);
            self.setRenderLayer(layer->layer);
        },
        PUBLIC);
    // These four methods work with layer ids, unlike the renderLayer property with its layer
    // object. The script names leave out the "Id" of the native ones.
    binder.addMethod("addRenderLayer", &Self::addRenderLayerId, INTERNAL);
    binder.addMethod("removeRenderLayer", &Self::removeRenderLayerId, INTERNAL);
    binder.addMethod("getAllRenderLayers", &Self::getAllRenderLayerIds, INTERNAL);
    binder.addMethod("checkRenderLayer", &Self::checkRenderLayerId, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
