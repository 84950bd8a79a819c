#pragma once
// Completes a fitted 3D face with a skull: extra vertices bound once to nearby vertices
// of the face model's neutral mesh, then moved per face with its identity (not its
// expression) and stretched by how much wider, taller or deeper the face is than the
// neutral one. The output holds the face's vertices followed by the skull's, with the
// combined topology.

#include <mutex>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/MeshTopology.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

class SkullRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(SkullRegressor, ShapeRegressor)

public:
    SkullRegressor();
    SkullRegressor(std::span<glm::vec3 const> skullVertices, MeshTopology const& skullTopology,
                   std::span<SimilarityTransform2D<float> const> uvTransforms, int firstVertex, int vertexCount,
                   glm::vec3 gains);

    // Once for the regressor's lifetime, with the first model given: the combined
    // topology, the neutral reference over the range and the binding. A model the skull
    // does not fit (fewer than two texture transforms, a range outside the model, skull
    // faces naming vertices that do not exist) is reported and leaves the regressor
    // unusable: process then throws.
    void initializeModel(MeshModel const& model) const;

    std::span<glm::vec3 const> getSkullVertices() const;
    // The skull's own topology, the combined one once the model is initialized.
    MeshTopology const& getSkullTopology() const;

    // The first shape must be a Shape3D with a model; throws std::invalid_argument
    // otherwise or when the model does not fit. Returns the combined RawShape3D.
    List<ShapeBase> process(ImageDecorator const& image, List<ShapeBase> const& shapes,
                            ShapeRegressionContext& context) const override;
    using ShapeRegressor::process;

    // Version varint 1, the vertices, the topology record, the texture transforms, the
    // range, the gains (absent in version 0, which reads as 1, 0.5, 0.7).
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV
