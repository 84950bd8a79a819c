#pragma once
// A 3D face from a tracked 2D shape by a stored graph network: fed the local landmarks
// and the local camera (and, when recurrent, its own state from the session's previous
// frame), it returns model weights and a head pose; the input's in-plane rotation is put
// back into the pose and the 3D shape replaces the caller's. Graph sessions are pooled.
// Versions 0-6 differ in input layout, pose form, state outputs and convention.

#include <cstdint>
#include <span>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

namespace NnRegressorVersions {
inline constexpr std::uint16_t LAST_LEGACY_LAYOUT = 1;  // point tensors for landmarks and camera
inline constexpr std::uint16_t FIRST_MATRIX_POSE = 5;   // rotation matrix instead of Euler angles
inline constexpr std::uint16_t LAST_FLIPPED = 5;        // older y-down, z-forward convention
inline constexpr std::uint16_t FIRST_STORED_STATE = 4;  // state count stored; state right after the pose
inline constexpr std::uint16_t DEFAULT = 6;
}  // namespace NnRegressorVersions

class NnRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(NnRegressor, ShapeRegressor)

public:
    NnRegressor();
    NnRegressor(CG::Graph& graph, int stateInputCount, std::span<CG::Placeholder> inputs, std::span<CG::Node> outputs,
                CG::Node auxNode1, CG::Node auxNode2, int expressionUnitCount, int identityUnitCount);

    // Builds the face model container once.
    void initialize(Object const& context) override;
    // Leaves the shape, after a report, when it is not a 2D shape, the model was not
    // initialized, the outputs the version names are missing, an input cannot be fed, or
    // a state output does not fit its placeholder (the session's state is dropped then).
    // Running the graph throws what the session throws.
    using ShapeRegressor::process;
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    // 2-byte version, graph record, state (by version), zigzag input and output indices,
    // varint aux nodes and unit counts. Versions below 4 are written in their own layout;
    // a state count that layout cannot express leaves an error on the formatter.
    // Reading refuses inputs naming no placeholder, outputs outside the graph, a state
    // count beyond the inputs, and a recurrent model without its state outputs.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV
