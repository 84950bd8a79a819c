#pragma once
// 3D face shapes. Shape3D: a mesh model's vertices under unit weights, a 3D similarity
// and a camera (fx = 0 projects orthographically to (X, −Y)). RawShape3D: explicit
// landmarks and a topology, always projected perspectively.

#include <span>

#include <glm/vec3.hpp>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/ShapeBase.h"
#include "Src/Common/Base/BlockRecycler.h"

namespace BV {

class Shape3D;

template <>
struct ObjectFields<Shape3D> {
    MeshModel model{None{}};
    // A handful of units: recycled arrays, as a tracked face's shapes are made every frame.
    std::vector<float, SmallArrayAllocator<float>> weights;
    SimilarityTransform3D<float> transform;
    ShapeCamera camera;
};

class RawShape3D;

template <>
struct ObjectFields<RawShape3D> {
    MeshTopology topology{None{}};
    // A face's mesh is made every frame: its vertices take recycled arrays.
    std::vector<glm::vec3, ListArrayAllocator<glm::vec3>> localLandmarks;
    SimilarityTransform3D<float> transform;
    ShapeCamera camera;
};

namespace Detail {
using Shape3DFields = VirtualObjectFields<Shape3D>;
using RawShape3DFields = VirtualObjectFields<RawShape3D>;
}  // namespace Detail

class Shape3D : public ShapeBase {
    BV_OBJECT_HANDLE(Shape3D, ShapeBase)

public:
    Shape3D();
    int getDimension() const override { return 3; }
    int getLandmarkCount() const override;
    Point<float> getLandmarkProjection(int index) const override;
    std::vector<Point<float>> getAllLandmarkProjections() const override;
    void transformBasis2D(SimilarityTransform2D<float> const& t) override;

    MeshModel const& getModel() const;
    // Resizes the weights to the model's units, keeping the leading ones.
    void setModel(MeshModel const& model);
    std::span<float const> getModelUnitWeights() const;
    std::span<float> modelUnitWeights();
    std::span<float const> getExpressionWeights() const;
    std::span<float> expressionWeights();
    std::span<float const> getIdentityWeights() const;
    std::span<float> identityWeights();
    glm::vec3 getLandmark3D(int index) const;
    std::vector<glm::vec3> getLandmarks3D() const;
    // Untransformed vertices; `out` holds at least the landmark count.
    void computeLocalLandmarks3D(std::span<glm::vec3> out) const;
    std::vector<glm::vec3> getLocalLandmarks3D() const;
    SimilarityTransform3D<float> const& getTransform3D() const;
    SimilarityTransform3D<float>& transform3D();
    ShapeCamera const& getCamera() const;
    ShapeCamera& camera();

    // The model record, the block as a quaternion, the translation, one float per unit.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;

private:
    void detach() { detachAs<Shape3D, Detail::Shape3DFields>(); }
};

class RawShape3D : public ShapeBase {
    BV_OBJECT_HANDLE(RawShape3D, ShapeBase)

public:
    RawShape3D();
    int getDimension() const override { return 3; }
    int getLandmarkCount() const override;
    void setLandmarkCount(int count);
    Point<float> getLandmarkProjection(int index) const override;
    void transformBasis2D(SimilarityTransform2D<float> const& t) override;

    MeshTopology const& getTopology() const;
    // Not detached: only for a shape just made.
    MeshTopology& topology();
    std::span<glm::vec3 const> getLocalLandmarks3D() const;
    std::span<glm::vec3> localLandmarks3D();
    void setLocalLandmarks3D(std::span<glm::vec3 const> landmarks);
    glm::vec3 getLandmark3D(int index) const;
    std::vector<glm::vec3> getLandmarks3D() const;
    SimilarityTransform3D<float> const& getTransform3D() const;
    SimilarityTransform3D<float>& transform3D();
    ShapeCamera const& getCamera() const;
    ShapeCamera& camera();

private:
    void detach() { detachAs<RawShape3D, Detail::RawShape3DFields>(); }
};

// The point under a 3D similarity.
glm::vec3 applySimilarity(SimilarityTransform3D<float> const& t, glm::vec3 p);

}  // namespace BV
