// The Head's script face: its settings, the face queries and the two enumerations.

#include "Src/Diorel/Components/Tracking/Head.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

void Head::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = Head;
    using TextureArg = std::shared_ptr<Primitives::Texture>;
    binder.beginClass<Head, Component>("Head", PUBLIC);
    binder.addProperty(
        "faceIndex", [](Self& self) { return self.getFaceIndex(); },
        [](Self& self, std::int32_t index) { self.setFaceIndex(index); }, PUBLIC);
    binder.addProperty(
        "externalFaceTexture", [](Self& self) { return self.getExternalFaceTexture(); },
        [](Self& self, TextureArg texture) { self.setExternalFaceTexture(texture); }, INTERNAL);
    binder.addProperty(
        "minFaceScale", [](Self& self) { return self.getMinFaceScale(); },
        [](Self& self, float scale) { self.setMinFaceScale(scale); }, INTERNAL);
    binder.addExternalMethod(
        "setAttachmentPointType", [](Self& self, const std::string& name) { self.setAttachmentPointTypeStr(name); },
        PUBLIC);
    binder.addExternalMethod(
        "setAttachedBarycentricVertexIndexes",
        [](Self& self, std::int32_t i0, std::int32_t i1, std::int32_t i2) {
            self.setAttachedBarycentricVertexIndexes(i0, i1, i2);
        },
        RESTRICTED);
    binder.addExternalMethod(
        "setAttachedBarycentricVertexWeights",
        [](Self& self, float w0, float w1, float w2) { self.setAttachedBarycentricVertexWeights(w0, w1, w2); },
        RESTRICTED);
    binder.addExternalMethod(
        "getFacesCount", [](Self& self) { return self.getFacesCount(); }, PUBLIC);
    binder.addExternalMethod(
        "getLandmark", [](Self& self, std::int32_t index) { return self.getPosition2d(index); }, PUBLIC);
    binder.addExternalMethod(
        "getLandmarks", [](Self& self) { return self.getLandmarks(); }, PUBLIC);
    binder.addExternalMethod(
        "getLandmarkCount", [](Self& self) { return self.getLandmarkCount(); }, PUBLIC);
    binder.addExternalMethod(
        "getSize", [](Self& self) { return self.getSize(); }, RESTRICTED);
    binder.addExternalMethod(
        "getRotation", [](Self& self) { return self.getRotation(); }, RESTRICTED);
    binder.addExternalMethod(
        "getPosition", [](Self& self, std::int32_t index) { return self.getPosition(index); }, RESTRICTED);
    binder.addExternalMethod(
        "getBarycentricPos",
        [](Self& self, const std::vector<glm::vec2>& terms) { return self.getBarycentricPos(terms); }, RESTRICTED);
    binder.addExternalMethod(
        "getPosition2d", [](Self& self, std::int32_t index) { return self.getPosition2d(index); }, RESTRICTED);
    binder.addExternalMethod(
        "getBarycentricPos2d",
        [](Self& self, const std::vector<glm::vec2>& terms) { return self.getBarycentricPos2d(terms); }, RESTRICTED);
    binder.addExternalMethod(
        "setNeedsExpressionWeights", [](Self& self) { self.setNeedsExpressionWeights(); }, INTERNAL);
    binder.addExternalMethod(
        "setNeedsPreciseExpressionWeights", [](Self& self) { self.setNeedsExpressionWeights(); }, INTERNAL);
    binder.addExternalMethod(
        "getExpressionWeight", [](Self& self, std::int32_t index) { return self.getExpressionWeight(index); },
        INTERNAL);
    binder.addExternalMethod(
        "getFaceMeshSource", [](Self& self) { return static_cast<std::int32_t>(self.getFaceMeshSource()); }, INTERNAL);
    binder.addExternalMethod(
        "hasExpressionWithName", [](Self& self, const std::string& name) { return self.hasExpressionWithName(name); },
        INTERNAL);
    binder.addExternalMethod(
        "getExpressionWeightByName",
        [](Self& self, const std::string& name) { return self.getExpressionWeightByName(name); }, INTERNAL);
    binder.addProperty(
        "enhanceWithNativeAR", [](Self& self) { return self.getEnhanceWithNativeAR(); },
        [](Self& self, bool value) { self.setEnhanceWithNativeAR(value); }, INTERNAL);
    binder.addProperty(
        "enableDebugRendering", [](Self& self) { return self.getHeadDebugRendering(); },
        [](Self& self, bool value) { self.setHeadDebugRendering(value); }, INTERNAL);
    binder.endClass();

    binder.beginScope("AttachmentPointType", PUBLIC);
    binder.addStringConstant("HeadCenter", "HeadCenter", PUBLIC);
    binder.addStringConstant("CandideCenter", "CandideCenter", PUBLIC);
    binder.addStringConstant("TriangleBarycentric", "TriangleBarycentric", PUBLIC);
    binder.addStringConstant("FaceMeshCenter", "FaceMeshCenter", RESTRICTED);
    binder.addStringConstant("LeftEyeballCenter", "LeftEyeballCenter", PUBLIC);
    binder.addStringConstant("RightEyeballCenter", "RightEyeballCenter", PUBLIC);
    binder.endScope();
    binder.beginScope("FaceMeshSource", INTERNAL);
    binder.addEnumValue("FaceMorph", 0, INTERNAL);
    binder.addEnumValue("ARKit", 1, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
