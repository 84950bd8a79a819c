#pragma once
// The script object through which a lens turns outlines into a renderable solid: it owns
// the extrusion parameters and one dynamic mesh (position, normal, tangent, texture 0;
// triangles, 16-bit indices) behind the render mesh that every buildMesh returns.
// Derived builders say what they extrude.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "Src/Diorel/Text/Primitives/ExtrudeParameters.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Resources {
class DynamicMeshRenderObjectProvider;
}

namespace BV::Diorel::Primitives {

class DynamicMesh;
class RenderMesh;
struct OBJMesh;

class ExtrudedMeshBuilder : public ScriptObject {
public:
    // What 16-bit indices can address.
    static constexpr std::size_t MAX_VERTICES = 65536;

    ExtrudedMeshBuilder();
    ~ExtrudedMeshBuilder() override;
    ExtrudedMeshBuilder(const ExtrudedMeshBuilder&) = delete;
    ExtrudedMeshBuilder& operator=(const ExtrudedMeshBuilder&) = delete;

    bool isOfType(std::string_view name) const override;
    // "<Class> curveSegmentPrecision: ..., meshSerializationEnabled: ..." (floats "%f").
    std::string toString() const override;

    // The render mesh unchanged: a plain builder builds nothing.
    virtual std::shared_ptr<RenderMesh> buildMesh();
    // Replaces the dynamic mesh's contents by one render vertex per distinct (position,
    // texture coordinate, normal) of the mesh, in order of first use. More vertices than
    // 16-bit indices reach, or corners that name no entry, throw "ExtrudedMeshBuilder:
    // Extruded mesh is not valid." before the dynamic mesh changes.
    std::shared_ptr<RenderMesh> buildRenderMeshFromOBJMesh(const OBJMesh& mesh);

    bool getSerializable() const;
    void setSerializable(bool value);

    // Stored no finer than 0.001 (a float compare); NaN is stored as 0.001 too.
    float getCurveSegmentPrecision() const { return static_cast<float>(parameters.curveSegmentPrecision); }
    void setCurveSegmentPrecision(float value);
    // Stored as its absolute value.
    float getExtrudeDepth() const { return static_cast<float>(parameters.extrudeDepth); }
    void setExtrudeDepth(float value);
    glm::vec2 getFrontOffset() const { return glm::vec2(parameters.frontFaceTextureOffset); }
    void setFrontOffset(glm::vec2 value) { parameters.frontFaceTextureOffset = glm::dvec2(value); }
    glm::vec2 getBackOffset() const { return glm::vec2(parameters.backFaceTextureOffset); }
    void setBackOffset(glm::vec2 value) { parameters.backFaceTextureOffset = glm::dvec2(value); }
    float getTextureStartAngle() const { return static_cast<float>(parameters.textureStartAngle); }
    void setTextureStartAngle(float value) { parameters.textureStartAngle = value; }
    float getInnerOffset() const { return static_cast<float>(parameters.innerSideTextureOffset); }
    void setInnerOffset(float value) { parameters.innerSideTextureOffset = value; }
    float getOuterOffset() const { return static_cast<float>(parameters.outerSideTextureOffset); }
    void setOuterOffset(float value) { parameters.outerSideTextureOffset = value; }
    bool getFlipFrontHoriz() const { return parameters.flipFrontFaceTextureHorizontally; }
    void setFlipFrontHoriz(bool value) { parameters.flipFrontFaceTextureHorizontally = value; }
    bool getFlipFrontVerti() const { return parameters.flipFrontFaceTextureVertically; }
    void setFlipFrontVerti(bool value) { parameters.flipFrontFaceTextureVertically = value; }
    bool getFlipBackHoriz() const { return parameters.flipBackFaceTextureHorizontally; }
    void setFlipBackHoriz(bool value) { parameters.flipBackFaceTextureHorizontally = value; }
    bool getFlipBackVerti() const { return parameters.flipBackFaceTextureVertically; }
    void setFlipBackVerti(bool value) { parameters.flipBackFaceTextureVertically = value; }
    float getFaceTextureSize() const { return static_cast<float>(parameters.faceTextureSize); }
    void setFaceTextureSize(float value) { parameters.faceTextureSize = value; }
    bool getTileOuterTexture() const { return parameters.tileOuterTexture; }
    void setTileOuterTexture(bool value) { parameters.tileOuterTexture = value; }
    bool getTileInnerTexture() const { return parameters.tileInnerTexture; }
    void setTileInnerTexture(bool value) { parameters.tileInnerTexture = value; }
    int32_t getOuterRepeats() const { return parameters.outerRepeats; }
    void setOuterRepeats(int32_t value) { parameters.outerRepeats = value; }
    int32_t getInnerRepeats() const { return parameters.innerRepeats; }
    void setInnerRepeats(int32_t value) { parameters.innerRepeats = value; }
    ExtrudeParameters::HoleMode getHoleMode() const { return parameters.holeMode; }
    void setHoleMode(ExtrudeParameters::HoleMode value) { parameters.holeMode = value; }
    ExtrudeParameters::SideTextureMode getSideTextureMode() const { return parameters.sideTextureMode; }
    void setSideTextureMode(ExtrudeParameters::SideTextureMode value) { parameters.sideTextureMode = value; }

    const ExtrudeParameters& getParameters() const { return parameters; }
    const std::shared_ptr<DynamicMesh>& getDynamicMesh() const { return dynamicMesh_; }

    // The class "ExtrudedMeshBuilder" and the enumerations "HoleMode" and "SideTextureMode".
    static void bindScript(Scripting::Binder& binder);

    // The precision rule of the setter, for other users of a script-given precision.
    static double clampPrecision(double value);

protected:
    ExtrudeParameters parameters;

private:
    std::shared_ptr<Resources::DynamicMeshRenderObjectProvider> provider_;
    std::shared_ptr<DynamicMesh> dynamicMesh_;
    std::shared_ptr<RenderMesh> renderMesh_;
};

}  // namespace BV::Diorel::Primitives
