#pragma once
// Fixtures of the 3D regressor tests: hand-set 3D-from-2D models, graph networks built
// with the graph builder (dot plus bias, pose and state by hand), eyeball models with
// known centres, and pictures that carry a camera.

#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/Estimate3DFrom2DRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/EyeballRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressor.h"

namespace BV::Testing {

// A blank picture whose camera has focal length `f` and principal point (cx, cy).
NnInterpolation pictureWithCamera(float f, float cx, float cy, int width = 320, int height = 240);

MeshModel containerModel(int expressionUnits, int identityUnits);

// The unit square's corners, local (±1, ±1).
Shape2D referenceSquare();

// Pose values of the hand-set operator: its bias column carries them, so every input
// gives weights `weights` and pose (yaw, pitch, tx, ty, s).
struct LinearPose {
    std::vector<float> weights;
    float yaw = 0, pitch = 0, tx = 0, ty = 0, s = 0;
};
// A 3D-from-2D regressor over referenceSquare() with a 1 + 1 unit model.
Estimate3DFrom2DRegressor linearModel(LinearPose const& pose, std::vector<int> rollIndices = {},
                                      int version = Estimate3DFrom2DVersions::DEFAULT);

// The graph networks. Inputs landmarks [3, 2], focal [], principal point [2] and, when
// recurrent, a state [1, 2]. Outputs: weights [1, 3] = x of local landmark 0 in unit 0,
// 10 × state[0] in unit 1, plus the bias (0.5, 0.25, −1); then the pose; then the new
// state, state + 1.
struct GraphNetwork {
    CG::Graph graph;
    std::vector<CG::Placeholder> inputs;
    std::vector<CG::Node> outputs;  // weights, pose, then the new state when recurrent
    CG::Node spare;                 // what versions 1-3 skip between the pose and the state
};
inline constexpr float NETWORK_BIAS[3] = {0.5f, 0.25f, -1.0f};
// Matrix pose: rotation Rz(angle) in column-major order, translation (principal x,
// principal y, focal).
GraphNetwork matrixPoseNetwork(float angle, bool recurrent);
// Euler pose (three-vector layout): angles (angle, 0, 0), translation (1, 2, 3); with
// `legacy` the landmark and principal point inputs are point tensors.
GraphNetwork eulerPoseNetwork(float angle, bool legacy, bool recurrent);
// Version-1 nine-output layout: angles (angle, 0, 0) in outputs 1-3, translation
// (1, 2, 3) in 4-6, two spare outputs; legacy inputs; not recurrent.
GraphNetwork nineOutputNetwork(float angle);
// The regressor of that network (initialized), with the spare outputs versions below 4
// expect before the state.
NnRegressor regressorOf(GraphNetwork& network, int stateInputs, std::uint16_t version);

// Three landmarks, local (−1, 0), (1, 0), (0, 1), under `transform`.
Shape2D networkShape(SimilarityTransform2D<float> transform);

// Eyeballs: centres EYE_CENTRES in the model (one identity unit of weight 1), radius 1,
// pupils landmarks 0 and 1, blink units 0 and 1, interval 0.25, threshold 0.5.
inline constexpr float EYE_CENTRES[2][3] = {{-3, 1, 2}, {3, 1, 2}};
EyeballRegressor eyeballModel(std::uint64_t version = EyeballVersions::FIRST_UNFLIPPED);
// The 3D face: two expression units (`blink0`, `blink1`), identity weight 1, the given pose.
Shape3D eyeFace(SimilarityTransform3D<float> pose, float blink0 = 0, float blink1 = 0);
// A 2D shape whose landmarks 0 and 1 lie at the given image points.
Shape2D pupils(Point<float> left, Point<float> right);
// The image point of a camera-space point for the picture's camera (y down).
Point<float> project(glm::vec3 p, float f, float cx, float cy);

}  // namespace BV::Testing
