#pragma once
// Immediate-mode debug drawing: scripts and components append coloured lines and solid
// shapes to two dynamic meshes, which the forward renderer draws into each camera's
// output. The scene, every camera and (lazily) every visual own one each.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Primitives/MeshEnums.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Primitives {

class MeshBuilder;
class RenderMesh;

namespace DebugRenderConsts {
// Reservations at or above this many vertices are refused.
inline constexpr uint64_t MAX_VERTICES = 16777216;
inline constexpr std::size_t CIRCLE_VERTEX_COUNT = 36;
inline constexpr uint32_t DEFAULT_SPHERE_SECTORS = 72;
inline constexpr uint32_t DEFAULT_SPHERE_STACKS = 24;
}  // namespace DebugRenderConsts

class DebugRender : public ScriptObject {
public:
    enum class CirclePlane : int32_t { XY = 0, YZ = 1, XZ = 2 };

    DebugRender();
    ~DebugRender() override;
    DebugRender(const DebugRender&) = delete;
    DebugRender& operator=(const DebugRender&) = delete;

    bool isOfType(std::string_view name) const override {
        return name == "DebugRender" || ScriptObject::isOfType(name);
    }
    std::string toString() const override { return "DebugRender"; }

    void drawLine(const glm::vec3& start, const glm::vec3& end, const glm::vec4& color);
    void drawBrokenLine(const std::vector<glm::vec3>& points, const glm::vec4& color);
    void drawCircle(const glm::vec3& center, float radius, const glm::vec4& color);
    void drawCircleOnPlane(const glm::vec3& center, float radius, const glm::vec4& color, CirclePlane plane);
    void drawSphere(const glm::vec3& center, float radius, const glm::vec4& color);
    void drawBox(const glm::vec3& center, float width, float height, float depth, const glm::vec4& color);
    void drawSolidTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec4& color);
    void drawSolidBox(const glm::vec3& center, float width, float height, float depth, const glm::vec4& color);
    // 0 for either count takes its default.
    void drawSolidSphere(const glm::vec3& center, float radius, const glm::vec4& color, uint32_t sectors,
                         uint32_t stacks);
    void drawSolidSphereDefault(const glm::vec3& center, float radius, const glm::vec4& color) {
        drawSolidSphere(center, radius, color, 0, 0);
    }

    // Reservations only grow; MAX_VERTICES or more throws and changes nothing.
    void reserveVertices(uint64_t count);
    // Lines or Triangles pick a builder; other topologies are ignored after the limit test.
    void reserveVerticesForTopology(uint64_t count, Topology topology);
    // The line builder's reservation.
    uint64_t getReservedVertexCount() const;

    bool getAutoClear() const { return autoClear_; }
    void setAutoClear(bool value) { autoClear_ = value; }
    bool getDepthTest() const { return depthTest_; }
    void setDepthTest(bool value) { depthTest_ = value; }
    bool getDepthWrite() const { return depthWrite_; }
    void setDepthWrite(bool value) { depthWrite_ = value; }
    bool getBlendAvailable() const { return blendAvailable_; }
    void setBlendAvailable(bool value) { blendAvailable_ = value; }

    bool isEmpty() const { return isLinesTopologyMeshEmpty() && isTrianglesTopologyMeshEmpty(); }
    bool isLinesTopologyMeshEmpty() const;
    bool isTrianglesTopologyMeshEmpty() const;
    const std::shared_ptr<RenderMesh>& getRenderMeshLinesTopology() const { return linesMesh_; }
    const std::shared_ptr<RenderMesh>& getRenderMeshTrianglesTopology() const { return trianglesMesh_; }
    // The builders, for readers of the appended vertices.
    const MeshBuilder& linesBuilder() const { return *linesBuilder_; }
    const MeshBuilder& trianglesBuilder() const { return *trianglesBuilder_; }

    // Brings each non-empty mesh up to date with its builder.
    void updateRenderMesh();
    // Erases every vertex; reservations stay.
    void clear();

    // The class "DebugRender".
    static void bindScript(Scripting::Binder& binder);

private:
    static void checkLimit(uint64_t count);
    static void reserveVerticesForMeshBuider(MeshBuilder& builder, uint64_t count);
    void appendSegment(const glm::vec3& a, const glm::vec3& b, const glm::vec4& color);
    void appendTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec4& color);

    bool autoClear_ = false;
    bool depthTest_ = false;
    bool depthWrite_ = false;
    bool blendAvailable_ = false;
    std::shared_ptr<MeshBuilder> linesBuilder_;
    std::unique_ptr<MeshBuilder> trianglesBuilder_;
    std::shared_ptr<RenderMesh> linesMesh_;
    std::shared_ptr<RenderMesh> trianglesMesh_;
    std::array<glm::vec2, DebugRenderConsts::CIRCLE_VERTEX_COUNT> circleVertices_{};

    // The unit circle's table: entry i at angle i times 2 pi / 35, computed in single precision.
    void initCircleVertices();
    // Entries `index` and `index` + 1 of the table: one segment of the unit circle.
    void setCircleVerticesToPoints(float& x0, float& y0, float& x1, float& y1, std::size_t index) const;
    // (radius sin(angle), radius cos(angle)).
    static void calcCoordsWithAngle(float angle, float& sine, float& cosine, float radius);
};

}  // namespace BV::Diorel::Primitives
