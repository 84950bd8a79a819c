#pragma once
// Fixes its scene object (and everything under it) to one point of one tracked face:
// the centre of the head, the Candide origin, a barycentric point of three Candide
// vertices, the face mesh centre or an eyeball centre. While that face is lost it
// switches the object off with the system-enabled flag. It states its needs to the face
// tracker and answers the face queries of lens scripts. A picked image's face, given as
// the external face texture, replaces the camera's faces.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Core/Component.h"
#include "Src/FaceModel/FaceData.h"
#include "Src/Diorel/Components/FaceVisuals/IFaceCounter.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel {

enum class AttachmentPointType : std::int32_t {
    HeadCenter = 0,
    CandideCenter = 1,
    TriangleBarycentric = 2,
    FaceMeshCenter = 3,
    LeftEyeballCenter = 4,
    RightEyeballCenter = 5,
};

namespace HeadConstants {
// Candide units to scene units.
constexpr float CANDIDE_TO_SCENE = 10.4f;
constexpr std::int32_t MAX_FACE_INDEX = 127;
// The version of the face mesh the expression queries read.
constexpr std::int32_t EXPRESSION_MESH_VERSION = 2;
}  // namespace HeadConstants

namespace Components {

class Head final : public Component, public Infrastructure::IUseTracking, public IFaceCounter {
public:
    static constexpr std::string_view typeNameString = FaceCounterConstants::HEAD_TYPE_NAME;
    static int32_t getVisibility() { return 100; }

    explicit Head(const BV::uid& id);
    ~Head() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    std::string toString() const override;

    void onAwake() override;
    void onUpdate() override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    // 0 to 127, else "Face index is out of range".
    void setFaceIndex(std::int32_t index);
    std::int32_t getFaceIndex() const;
    // Clamped to [0, 1]; -1 reads back while never set.
    void setMinFaceScale(float scale);
    float getMinFaceScale() const;
    void setAttachmentPointType(AttachmentPointType type);
    // One of the six names, else "N\A" with nothing changed.
    void setAttachmentPointTypeStr(const std::string& name);
    AttachmentPointType getAttachmentPointType() const;
    void setAttachedBarycentricVertexIndexes(std::int32_t i0, std::int32_t i1, std::int32_t i2);
    void getAttachedBarycentricVertexIndexes(std::int32_t& i0, std::int32_t& i1, std::int32_t& i2) const;
    void setAttachedBarycentricVertexWeights(float w0, float w1, float w2);
    void getAttachedBarycentricVertexWeights(float& w0, float& w1, float& w2) const;
    void setNeedsExpressionWeights();
    void setHeadDebugRendering(bool value);
    bool getHeadDebugRendering() const;
    void setEnhanceWithNativeAR(bool) {}
    bool getEnhanceWithNativeAR() const { return false; }
    BaseFaceMesh::Source getFaceMeshSource() const { return BaseFaceMesh::Source::FaceMorph; }
    std::int32_t getFaceMeshVersion() const;
    // A texture of a face landmarks provider, or null; any other fails with
    // "Wrong texture set. External image texture was expected.".
    void setExternalFaceTexture(const std::shared_ptr<Primitives::Texture>& texture);
    std::shared_ptr<Primitives::Texture> getExternalFaceTexture() const;

    // Face queries. Positions are in scene units, 2D points normalised to the image.
    std::int32_t getFacesCount() const override;
    glm::vec2 getPosition2d(std::int32_t index) const;
    std::vector<glm::vec2> getLandmarks() const;
    std::int32_t getLandmarkCount() const;
    glm::vec2 getSize() const;
    glm::quat getRotation() const;
    glm::vec3 getPosition(std::int32_t index) const;
    // Each term: x the index (truncated), y its weight.
    glm::vec3 getBarycentricPos(const std::vector<glm::vec2>& terms) const;
    glm::vec2 getBarycentricPos2d(const std::vector<glm::vec2>& terms) const;
    float getExpressionWeight(std::int32_t index) const;
    bool hasExpressionWithName(const std::string& name) const;
    float getExpressionWeightByName(const std::string& name) const;

    static void bindScript(Scripting::Binder& binder);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Components
}  // namespace BV::Diorel
