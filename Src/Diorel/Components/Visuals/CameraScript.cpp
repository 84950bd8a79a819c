// The camera's script face: projection, layers, clearing, the first colour target's
// legacy accessors, the render target lists, point conversions and the enumerations.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Core/LayerSetObject.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"

namespace BV::Diorel::Components {

// Binder calls work as nested begin and end pairs, so the order of the lines decides where a name
// lands. The class comes first with the members of an instance, then a scope of the same name with
// the enumerations, target classes and factories. The quoted names are what scripts use: renaming
// one breaks them even though the C++ still compiles. Each entry carries its own visibility level.
void Camera::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = Camera;
    using TextureArg = std::shared_ptr<Primitives::Texture>;
    binder.beginClass<Camera, Component>("Camera", PUBLIC);
    binder.addProperty("far", &Self::getFar, &Self::setFar, PUBLIC);
    binder.addProperty("near", &Self::getNear, &Self::setNear, PUBLIC);
    binder.addProperty("fov", &Self::getFov, &Self::setFov, PUBLIC);
    binder.addProperty("size", &Self::getSize, &Self::setSize, PUBLIC);
    binder.addMethod("getOrthographicSize", &Self::getOrthographicSize, PUBLIC);
    // A script's aspect lasts only until the next updateCamerasParameters call with a non-empty
    // input if devicePropertyUsage is Aspect or All. A 1280 by 720 input then sets about 1.78, or
    // about 3.56 for a stereo frame.
    binder.addProperty("aspect", &Self::getAspect, &Self::setAspect, PUBLIC);
    binder.addProperty("type", &Self::getCameraType, &Self::setCameraType, PUBLIC);
    binder.addProperty(
        "renderOrder", [](Self& self) { return self.getRenderOrder(); },
        [](Self& self, int32_t order) { self.setRenderOrder(order); }, PUBLIC);
    // Scripts see the layer set as a boxed object; the setter unwraps it again and passes on the
    // plain set.
    binder.addProperty(
        "renderLayer", [](Self& self) { return box(self.getRenderLayer()); },
        [](Self& self, const LayerRef& layer) {
            // The setter dereferences the box below, so null has to leave here by an exception.
            // The assigned value counts as argument 0, which is the number the message shows.
            if (!layer)
                dukglue::detail::throwArgumentError("Argument %d: Value was null (native function expects reference)",
                                                    0);
            self.setRenderLayer(layer->layer);
        },
        PUBLIC);
    // No null check here, unlike renderLayer: an empty texture reference is a valid argument and
    // goes on to the camera's setter. The same holds for renderTarget and inputTexture.
    binder.addProperty(
        "maskTexture", [](Self& self) { return self.getMaskTexture(); },
        [](Self& self, TextureArg texture) { self.setMaskTexture(std::move(texture)); }, PUBLIC);
    // Decides which values updateCamerasParameters may overwrite: with None, both the script's
    // aspect and its field of view are left alone.
    binder.addProperty("devicePropertyUsage", &Self::getDevicePropertyUsage, &Self::setDevicePropertyUsage, PUBLIC);
    binder.addProperty("depthBufferMode", &Self::getDepthBufferMode, &Self::setDepthBufferMode, PUBLIC);
    binder.addMethod("worldSpaceToScreenSpace", &Self::worldToScreen, PUBLIC);
    binder.addMethod("screenSpaceToWorldSpace", &Self::screenToWorld, PUBLIC);
    binder.addMethod("trackingCameraScreenSpaceToWorldSpace", &Self::trackingCameraToWorld, INTERNAL);
    binder.addMethod("project", &Self::project, PUBLIC);
    binder.addMethod("unproject", &Self::unproject, PUBLIC);
    binder.addProperty(
        "renderTarget", [](Self& self) { return self.getRenderTarget(); },
        [](Self& self, TextureArg texture) { self.setRenderTarget(std::move(texture)); }, PUBLIC);
    binder.addProperty(
        "inputTexture", [](Self& self) { return self.getInputTexture(); },
        [](Self& self, TextureArg texture) { self.setInputTexture(std::move(texture)); }, PUBLIC);
    binder.addProperty(
        "clearColor", [](Self& self) { return self.getClearColor(); },
        [](Self& self, const glm::vec4& color) { self.setClearColor(color); }, PUBLIC);
    binder.addProperty("enableClearColor", &Self::getEnableClearColorLegacy, &Self::setEnableClearColorLegacy, PUBLIC);
    // Takes the values of the ClearColorOption scope, which is bound at the end, outside the
    // Camera scope.
    binder.addProperty("clearColorOption", &Self::getClearColorOption, &Self::setClearColorOption, INTERNAL);
    binder.addProperty("enableClearDepth", &Self::getEnableClearDepth, &Self::setEnableClearDepth, PUBLIC);
    binder.addProperty("isPhysical", &Self::isPhysical, &Self::setIsPhysical, PUBLIC);
    binder.addMethod("addRenderLayer", &Self::addRenderLayerId, PUBLIC);
    binder.addMethod("removeRenderLayer", &Self::removeRenderLayerId, PUBLIC);
    binder.addMethod("getAllRenderLayers", &Self::getAllRenderLayerIds, PUBLIC);
    binder.addMethod("checkRenderLayer", &Self::checkRenderLayerId, PUBLIC);
    binder.addMethod("isSphereVisible", &Self::isSphereVisible, PUBLIC);
    binder.addProperty(
        "cameraMaskChannel", [](Self& self) { return self.getCameraMaskChannel(); },
        [](Self& self, CameraMaskChannel channel) { self.setCameraMaskChannel(channel); }, INTERNAL);
    binder.addProperty(
        "renderTargetMipmapLevel", [](Self& self) { return self.getRenderTargetMipmapLevel(); },
        [](Self& self, uint32_t level) { self.setRenderTargetMipmapLevel(level); }, INTERNAL);
    // Read-only: an assignment is read by the property's type first, then refused.
    binder.addProperty(
        "supportedColorRenderTargetCount", [](Self& self) { return self.getSupportedColorRenderTargetCount(); },
        [](Self&, uint32_t) { throw Exception("Property is read-only"); }, INTERNAL);
    // An assignment hands over the whole list in one call; no accessor for a single element is
    // bound, so a script assigns an array to change which targets are used.
    binder.addProperty(
        "colorRenderTargets", [](Self& self) { return self.getColorRenderTargets(); },
        [](Self& self, const ColorTargets& targets) { self.setColorRenderTargets(targets); }, INTERNAL);
    // Null is passed on as an empty reference, leaving it to the camera's setter to decide what
    // that means.
    binder.addProperty(
        "depthStencilRenderTarget", [](Self& self) { return self.getDepthStencilRenderTarget(); },
        [](Self& self, std::shared_ptr<DepthStencilRenderTarget> target) {
            self.setDepthStencilRenderTarget(std::move(target));
        },
        INTERNAL);
    // Refused by the same means as supportedColorRenderTargetCount: the setter exists only to
    // throw, so a script that assigns gets an error rather than a silently dropped value.
    binder.addProperty(
        "debugRender", [](Self& self) { return self.getDebugRender(); },
        [](Self&, std::shared_ptr<Primitives::DebugRender>) { throw Exception("Property is read-only"); }, INTERNAL);
    binder.endClass();

    // Opened after the class is closed, so what follows hangs on the name Camera itself, as in
    // Camera.DeviceProperty.Aspect, and not on an instance.
    binder.beginScope("Camera", PUBLIC);
    binder.beginScope("DeviceProperty", PUBLIC);
    // The numbers are written out by hand here and in the enumerations below, so a change to a C++
    // enumerator has to be repeated. All is 3, the sum of Aspect and Fov, yet
    // updateCamerasParameters compares for equality and tests no bits: a new combination would
    // need its own case there.
    binder.addEnumValue("None", 0, PUBLIC);
    binder.addEnumValue("Aspect", 1, PUBLIC);
    binder.addEnumValue("Fov", 2, PUBLIC);
    binder.addEnumValue("All", 3, PUBLIC);
    binder.endScope();
    // INTERNAL like the cameraMaskChannel property that takes these values. UseR, 0, is also the
    // default that readMaskChannel passes when loading.
    binder.beginScope("CameraMaskChannel", INTERNAL);
    binder.addEnumValue("UseR", 0, INTERNAL);
    binder.addEnumValue("UseRGBA", 1, INTERNAL);
    binder.addEnumValue("UseA", 2, INTERNAL);
    binder.endScope();
    binder.beginScope("Type", PUBLIC);
    binder.addEnumValue("Perspective", 0, PUBLIC);
    binder.addEnumValue("Orthographic", 1, PUBLIC);
    binder.endScope();
    binder.beginScope("DepthBufferMode", PUBLIC);
    binder.addEnumValue("Regular", 0, PUBLIC);
    binder.addEnumValue("Logarithmic", 1, PUBLIC);
    binder.endScope();

    // The two target classes below name this one as their base, so they add only their own
    // properties. The mip level is not bound on a target; scripts reach it through the camera's
    // renderTargetMipmapLevel.
    binder.beginClass<BaseRenderTarget, ScriptObject>("BaseRenderTarget", INTERNAL);
    binder.addProperty(
        "inputTexture", [](BaseRenderTarget& self) { return self.getInputTexture(); },
        [](BaseRenderTarget& self, TextureArg texture) { self.setInputTexture(std::move(texture)); }, INTERNAL);
    binder.addProperty(
        "maskTexture", [](BaseRenderTarget& self) { return self.getMaskTexture(); },
        [](BaseRenderTarget& self, TextureArg texture) { self.setMaskTexture(std::move(texture)); }, INTERNAL);
    binder.addProperty(
        "targetTexture", [](BaseRenderTarget& self) { return self.getTargetTexture(); },
        [](BaseRenderTarget& self, TextureArg texture) { self.setTargetTexture(std::move(texture)); }, INTERNAL);
    binder.endClass();
    binder.beginClass<ColorRenderTarget, BaseRenderTarget>("ColorRenderTarget", INTERNAL);
    binder.addProperty(
        "clearColor", [](ColorRenderTarget& self) { return self.getClearColor(); },
        [](ColorRenderTarget& self, const glm::vec4& color) { self.setClearColor(color); }, INTERNAL);
    binder.addProperty("maskChannel", &ColorRenderTarget::getMaskChannel, &ColorRenderTarget::setMaskChannel, INTERNAL);
    binder.endClass();
    // Of the two clear values only the depth has a script property; the stencil value comes from
    // loading or from C++.
    binder.beginClass<DepthStencilRenderTarget, BaseRenderTarget>("DepthStencilRenderTarget", INTERNAL);
    binder.addProperty("clearDepth", &DepthStencilRenderTarget::getClearDepth, &DepthStencilRenderTarget::setClearDepth,
                       INTERNAL);
    binder.endClass();

    // Bound in the scope and not in the class, so a script can create a target without having a
    // camera at hand, then assign it to colorRenderTargets or depthStencilRenderTarget.
    binder.addNativeFunction("createColorRenderTarget", &Camera::createColorRenderTarget, INTERNAL);
    binder.addNativeFunction("createDepthStencilRenderTarget", &Camera::createDepthStencilRenderTarget, INTERNAL);
    // Closes the outer Camera scope; without it the next scope would become
    // Camera.ClearColorOption and scripts using the bare name would fail.
    binder.endScope();

    binder.beginScope("ClearColorOption", INTERNAL);
    binder.addEnumValue("None", 0, INTERNAL);
    binder.addEnumValue("Background", 1, INTERNAL);
    binder.addEnumValue("CustomColor", 2, INTERNAL);
    binder.addEnumValue("CustomTexture", 3, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
