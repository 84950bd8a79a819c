#pragma once
// A world mesh that world tracking reconstructed, as scripts see it, with the spatial
// queries the device-tracking component answers from it. Queries work in the mesh's own
// space over a lazily built partition of its triangles into boxed runs of 300.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Tracking/SLAMTrackingData.h"

namespace BV::Diorel {

class Scene;

class TrackedMesh final : public ScriptObject {
public:
    static constexpr uint64_t FACES_PER_SUBDIV = 300;

    struct Subdiv {
        glm::vec3 min{0.0f};  // enlarged by 1 on every axis
        glm::vec3 max{0.0f};
        uint64_t firstFace = 0;
        uint64_t endFace = 0;
    };
    struct RayCastResult {
        bool hit = false;
        glm::vec3 position{0.0f};
        glm::vec3 normal{0.0f};
        float distance = 3.4028235e38f;  // the ray parameter of the hit, in units of |direction|
        uint32_t triangleIndex = 0;
        WorldTrackingMesh::FaceClassification classification{};
    };
    struct ClosestFaceResult {
        bool found = false;
        uint8_t classification = 0;
        glm::vec3 normal{0.0f};
    };

    TrackedMesh(const Scene* scene, const std::shared_ptr<WorldTrackingMesh>& mesh);
    ~TrackedMesh() override;

    void update(const Scene* scene, const std::shared_ptr<WorldTrackingMesh>& mesh);
    void updateTM(const Scene* scene, const std::shared_ptr<WorldTrackingMesh>& mesh);
    void updateMesh(const Scene* scene, const std::shared_ptr<WorldTrackingMesh>& mesh);
    void syncSubdivs();

    // The nearest (or the first found) triangle the ray o + t·d, t > 0, hits; both sides.
    RayCastResult rayCast(const glm::vec3& origin, const glm::vec3& direction, bool nearest);
    // The first triangle, in index order, whose centroid lies closer than `radius`.
    ClosestFaceResult findClosestFaceObjSpace(const glm::vec3& point, float radius);
    // Adds the face classes and vertex normals of the triangles whose centroid lies in the
    // cube of half side `halfExtent` round `point`. Classes past the histogram's bins and
    // missing classes or normals are skipped.
    void calculateHistogram(const glm::vec3& point, float halfExtent, std::vector<float>& histogram,
                            glm::vec3& normalSum, int& normalCount);

    const glm::mat4& getTransform() const { return transform_; }
    bool getIsValid() const { return isValid_; }
    int32_t getId() const { return id_; }
    void invalidate() { isValid_ = false; }
    const std::vector<Subdiv>& getSubdivs() const { return subdivs_; }

    bool isOfType(std::string_view name) const override { return name == "TrackedMesh" || name == "ScriptObject"; }
    std::string toString() const override { return "TrackedMesh"; }
    // The type name "ScriptObject." and the class name, one constant per class.
    static constexpr std::string_view typeNameString = "ScriptObject.TrackedMesh";
    std::string_view getTypeName() const override { return typeNameString; }
    // Also binds the hit and histogram results.
    static void bindScript(Scripting::Binder& binder);

private:
    std::vector<Subdiv> subdivs_;
    bool isValid_ = true;
    glm::mat4 transform_{1.0f};
    int32_t id_ = 0;
    std::shared_ptr<WorldTrackingMesh> worldMesh_;
    uint64_t cachedVertexCount_ = 0;
};

// A ray's hit on a tracked mesh; keeps the mesh alive.
class TrackedMeshHitTestResult final : public ScriptObject {
public:
    TrackedMeshHitTestResult(const glm::vec3& position, const glm::vec3& normal,
                             WorldTrackingMesh::FaceClassification classification,
                             const std::shared_ptr<TrackedMesh>& mesh)
        : position_(position), normal_(normal), classification_(classification), mesh_(mesh) {}
    const glm::vec3& getPosition() const { return position_; }
    const glm::vec3& getNormal() const { return normal_; }
    WorldTrackingMesh::FaceClassification getClassification() const { return classification_; }
    const std::shared_ptr<TrackedMesh>& getTrackedMesh() const { return mesh_; }

    bool isOfType(std::string_view name) const override {
        return name == "TrackedMeshHitTestResult" || name == "ScriptObject";
    }
    std::string toString() const override { return "TrackedMeshHitTestResult"; }
    // The type name "ScriptObject." and the class name, one constant per class.
    static constexpr std::string_view typeNameString = "ScriptObject.TrackedMeshHitTestResult";
    std::string_view getTypeName() const override { return typeNameString; }
    static void bindScript(Scripting::Binder& binder);

private:
    glm::vec3 position_;
    glm::vec3 normal_;
    WorldTrackingMesh::FaceClassification classification_;
    std::shared_ptr<TrackedMesh> mesh_;
};

// The face classes and mean normal of a region of the world meshes.
class TrackedMeshHistogramResult final : public ScriptObject {
public:
    TrackedMeshHistogramResult(const std::vector<float>& histogram, const glm::vec3& averageNormal)
        : classesHistogram_(histogram), averageNormal_(averageNormal) {}
    const std::vector<float>& getClassesHistogram() const { return classesHistogram_; }
    const glm::vec3& getAverageNormal() const { return averageNormal_; }

    bool isOfType(std::string_view name) const override {
        return name == "TrackedMeshHistogramResult" || name == "ScriptObject";
    }
    std::string toString() const override { return "TrackedMeshHistogramResult"; }
    // The type name "ScriptObject." and the class name, one constant per class.
    static constexpr std::string_view typeNameString = "ScriptObject.TrackedMeshHistogramResult";
    std::string_view getTypeName() const override { return typeNameString; }
    static void bindScript(Scripting::Binder& binder);

private:
    std::vector<float> classesHistogram_;
    glm::vec3 averageNormal_;
};

}  // namespace BV::Diorel
