// The face mesh provider's script face and the "Expressions" names object.

#include <array>

#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FaceRenderObjectProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"

namespace BV::Diorel::Resources {

namespace {

// The size must be changed together with the list: one name too many does not compile, while one
// too few leaves a null pointer at the end, which bindScript would pass on as a name.
constexpr std::array<const char*, 51> EXPRESSION_NAMES{
    "EyeBlinkLeft",     "EyeBlinkRight",     "EyeSquintLeft",     "EyeSquintRight",
    "EyeDownLeft",      "EyeDownRight",      "EyeInLeft",         "EyeInRight",
    "EyeOpenLeft",      "EyeOpenRight",      "EyeOutLeft",        "EyeOutRight",
    "EyeUpLeft",        "EyeUpRight",        "BrowsDownLeft",     "BrowsDownRight",
    "BrowsUpCenter",    "BrowsUpLeft",       "BrowsUpRight",      "JawForward",
    "JawLeft",          "JawOpen",           "JawRight",          "MouthLeft",
    "MouthRight",       "MouthFrownLeft",    "MouthFrownRight",   "MouthSmileLeft",
    "MouthSmileRight",  "MouthDimpleLeft",   "MouthDimpleRight",  "MouthUpLeft",
    "MouthUpRight",     "UpperLipClose",     "LowerLipClose",     "UpperLipUpLeft",
    "UpperLipUpRight",  "LowerLipDownLeft",  "LowerLipDownRight", "LipsFunnel",
    "LipsPucker",       "LowerLipRaise",     "UpperLipRaise",     "Puff",
    "CheekSquintLeft",  "CheekSquintRight",  "SneerLeft",         "SneerRight",
    "MouthStretchLeft", "MouthStretchRight", "MouthClose"};

// The same script object every call, so scripts that keep it see later frames.
std::shared_ptr<JsRef> scriptArray(const FaceRenderObjectProvider::FloatArray& array) {
    // The handle is empty when the provider has no script engine, and scripts then get a null
    // result.
    if (!array || !array->reference.isLive())
        return nullptr;
    // The push must come first, as JsRef is built from the context alone and has no other way to
    // find the array.
    array->reference.push();
    return std::make_shared<JsRef>(array->reference.context());
}

}  // namespace

void FaceRenderObjectProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = FaceRenderObjectProvider;
    using TextureArg = std::shared_ptr<Primitives::Texture>;
    // Scripts see RenderObjectProvider as the parent class, not MeshRenderObjectProvider, which is
    // the direct base in C++.
    binder.beginClass<Self, RenderObjectProvider>("FaceRenderObjectProvider", PUBLIC);
    // Registered at the internal level, like getFaceFittingWeights below; the other members of the
    // class are public.
    binder.addProperty(
        "externalFaceTexture", [](Self& self) { return self.getExternalFaceTexture(); },
        [](Self& self, TextureArg texture) { self.setExternalFaceTexture(texture); }, INTERNAL);
    binder.addProperty(
        "faceIndex", [](Self& self) { return self.getFaceIndex(); },
        [](Self& self, int32_t index) { self.setFaceIndex(index); }, PUBLIC);
    binder.addProperty("faceGeometryEnabled", &Self::isFaceGeometryEnabled, &Self::setFaceGeometryEnabled, PUBLIC);
    binder.addProperty("eyeGeometryEnabled", &Self::isEyeGeometryEnabled, &Self::setEyeGeometryEnabled, PUBLIC);
    binder.addProperty("eyeCornerGeometryEnabled", &Self::isEyeCornerGeometryEnabled,
                       &Self::setEyeCornerGeometryEnabled, PUBLIC);
    binder.addProperty("mouthGeometryEnabled", &Self::isMouthGeometryEnabled, &Self::setMouthGeometryEnabled, PUBLIC);
    binder.addProperty("skullGeometryEnabled", &Self::isSkullGeometryEnabled, &Self::setSkullGeometryEnabled, PUBLIC);
    binder.addExternalMethod(
        "getExpressionNames", [](Self& self) { return self.getExpressionNames(); }, PUBLIC);
    // The wrapper takes the name as std::string and passes it on as the string_view that the C++
    // method expects, valid for the length of the call.
    binder.addExternalMethod(
        "getExpressionWeightByName",
        [](Self& self, const std::string& name) { return self.getExpressionWeightByName(name); }, PUBLIC);
    binder.addExternalMethod(
        "getExpressionWeights", [](Self& self) { return scriptArray(self.getExpressionWeights()); }, PUBLIC);
    binder.addExternalMethod(
        "getFaceFittingWeights", [](Self& self) { return scriptArray(self.getFaceFittingWeights()); }, INTERNAL);
    binder.endClass();

    // A binder that admits no public members gets no Expressions object at all. The class is
    // registered before this test, with a level on each member.
    if (!binder.admitsMember(PUBLIC))
        return;
    binder.beginScope("Expressions", PUBLIC);
    // Each constant has its own name as its value: Expressions.JawOpen is "JawOpen", ready to be
    // passed to getExpressionWeightByName. In JavaScript a misspelt constant reads as undefined.
    for (const char* name : EXPRESSION_NAMES)
        binder.addStringConstant(name, name, PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Resources
