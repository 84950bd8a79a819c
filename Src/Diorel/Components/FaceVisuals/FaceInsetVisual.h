#pragma once
// Draws one region of a tracked face (an eye, the mouth, the nose, the whole face or a
// custom outline) as an inset: a flat mesh cut along the region's outline and textured
// with the picture under it, fitted into the object's screen transform when it has one.
// The face-inset provider builds the mesh every frame; this component chooses its
// outline, checks and hands on its settings and asks tracking for the face.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV {
class JsRef;
}

namespace BV::Diorel::Resources {
class FaceInsetRenderObjectProvider;
}

namespace BV::Diorel::Components {

enum class FaceRegion : std::int32_t { LeftEye = 0, RightEye = 1, Mouth = 2, Nose = 3, Custom = 4, Face = 5 };

namespace FaceInsetTables {
const std::map<std::string_view, FaceRegion>& faceRegionNames();
// The outline of each region but Custom, as Candide vertex indices.
const std::map<FaceRegion, std::vector<std::uint8_t>>& regionVertexIndices();
}  // namespace FaceInsetTables

class FaceInsetVisual final : public MaterialMeshVisual, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.FaceInsetVisual";
    static int32_t getVisibility() { return 100; }
    using BarycentricVertex = std::pair<glm::vec3, glm::vec3>;

    FaceInsetVisual();
    explicit FaceInsetVisual(const BV::uid& id);
    ~FaceInsetVisual() override;

    // A stored face index outside 0 to 127 is refused ("Face index is out of range").
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // Needs no multisample antialiasing.
    bool getFlatFlag0() const override { return false; }
    std::string toString() const override;

    void onAwake() override;
    void onUpdate() override;
    // Fits the last mesh into the object's screen transform while the face is tracked.
    void processInternalTransform() override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;

    void initProvider();
    const std::shared_ptr<Resources::FaceInsetRenderObjectProvider>& getProvider() const { return provider_; }
    bool isFaceTracked() const { return faceTracked_; }

    void setFaceIndex(std::int32_t index);
    std::int32_t getFaceIndex() const { return faceIndex_; }
    void setFaceRegion(FaceRegion region);
    FaceRegion getFaceRegion() const { return faceRegion_; }
    // A name outside the table changes nothing.
    void setFaceRegionStr(const std::string& name);
    std::string getFaceRegionStr() const;
    void setFaceRegionIndices(const std::vector<std::uint8_t>& indices);
    std::vector<std::uint8_t> getFaceRegionIndices() const;
    void setSubdivisionsCount(std::uint32_t count);
    std::uint32_t getSubdivisionsCount() const;
    void setContraction(float value);
    float getContraction() const;
    void setExpansion(float value);
    float getExpansion() const;
    void setPivot(glm::vec2 pivot);
    glm::vec2 getPivot() const;
    void setUVScale(const glm::vec2& scale);
    const glm::vec2& getUVScale() const;
    void setFlipX(bool value);
    bool getFlipX() const;
    void setFlipY(bool value);
    bool getFlipY() const;
    void setBarycentricCoordinates(const std::vector<BarycentricVertex>& coordinates);
    std::vector<BarycentricVertex> getBarycentricCoordinates() const;
    // Script objects with "indices" and "weights", three numbers each.
    void setBarycentricCoordinatesJS(const std::vector<std::shared_ptr<JsRef>>& entries);
    float getMainTextureAspect() const;

    static void bindScript(Scripting::Binder& binder);

private:
    Resources::FaceInsetRenderObjectProvider& provider();
    const Resources::FaceInsetRenderObjectProvider& provider() const;

    std::shared_ptr<Resources::FaceInsetRenderObjectProvider> provider_;
    std::int32_t faceIndex_ = 0;
    FaceRegion faceRegion_ = FaceRegion::Mouth;
    bool faceTracked_ = false;
};

}  // namespace BV::Diorel::Components
