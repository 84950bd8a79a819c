/*
 * Builds small deterministic models, networks, shapes and pictures whose results can be worked out
 * by hand. The network builders set up placeholders, weights and pose before any state is
 * appended, because the state step rewrites output 0 and adds to the end of both lists.
 * regressorOf then turns such a network into a regressor of a chosen version, working on its own
 * copy of the outputs. The other helpers supply the shapes, camera and projection that go with
 * these models.
 */
#include "Src/BrevantTracking/Face3D/tests/Face3DFixtures.h"

#include <cmath>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/SlicingJoining.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/Face3D/internal/Estimate3DFrom2DInspection.h"
#include "Src/BrevantTracking/Face3D/internal/EyeballInspection.h"
#include "Src/BrevantTracking/Face3D/internal/NnRegressorInspection.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"

namespace BV::Testing {

namespace {
// Only a pointer to the values is passed on, so the caller keeps their number equal to the product
// of dims, for example six values for {2, 3}.
CG::AnyTensor floats(std::vector<int> dims, std::vector<float> const& values) {
    return CG::AnyTensor(std::move(dims), values.data());
}

// Weights of the fixture networks: [1, 3] from the flat landmarks and the state.
CG::Node weightsOf(CG::Graph& graph, CG::Node landmarks, CG::Node const* state) {
    std::vector<float> w(18, 0.0f);
    w[0] = 1;  // x of local landmark 0 into unit 0
    // Flattening gives x0, y0, x1, y1, x2, y2, so column 0 is the x of landmark 0. With that x at
    // -1 and no state, the three units come out as -0.5, 0.25 and -1.
    CG::Node flat = CG::reshape(landmarks, {1, 6});
    CG::Node weights = CG::dot(flat, graph.constant(floats({6, 3}, w))) +
                       graph.constant(floats({1, 3}, {NETWORK_BIAS[0], NETWORK_BIAS[1], NETWORK_BIAS[2]}));
    if (state) {
        std::vector<float> ws(6, 0.0f);
        // This is row 0, column 1 of the 2 by 3 matrix. A state of {1, 1} adds 10 to unit 1,
        // giving 10.25; state[1] has a row of zeros and no influence.
        ws[1] = 10;  // state[0] into unit 1
        weights = weights + CG::dot(*state, graph.constant(floats({2, 3}, ws)));
    }
    return weights;
}

// Needs the landmarks in inputs[0] and the weights in outputs[0], so the builders call it after
// filling both lists.
void addState(GraphNetwork& net, bool recurrent) {
    // Made before the early return, so networks without a state have a spare node as well.
    net.spare = net.graph.constant(floats({1}, {7}));
    if (!recurrent)
        return;
    CG::Placeholder state = net.graph.placeholder({1, 2}, CG::TypeCodes::FLOAT);
    // The push comes before the address of the last element is taken, since growing the vector may
    // move its elements.
    net.inputs.push_back(state);
    // The weights read the state: rebuild output 0 with it.
    net.outputs[0] = weightsOf(net.graph, net.inputs[0], &net.inputs.back());
    net.outputs.push_back(state + net.graph.constant(floats({1, 2}, {1, 1})));
}
}  // namespace

NnInterpolation pictureWithCamera(float f, float cx, float cy, int width, int height) {
    // cv::Mat takes rows before columns, hence height first.
    NnInterpolation image = decoratorOver(cv::Mat(height, width, CV_8UC1, cv::Scalar(0)));
    image.setCamera({f, f, cx, cy});
    return image;
}

MeshModel containerModel(int expressionUnits, int identityUnits) {
    return object_cast<MeshModel>(MeshModelBuilder(3, 1, expressionUnits, identityUnits).build());
}

Shape2D referenceSquare() { return shapeOf({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}); }

Estimate3DFrom2DRegressor linearModel(LinearPose const& pose, std::vector<int> rollIndices, int version) {
    // Nine columns: x and y of the four reference landmarks, then the bias. Seven rows: two unit
    // weights, then yaw, pitch, tx, ty and s.
    int units = 2, cols = 2 * 4 + 1, rows = units + 5;
    std::vector<float> m(static_cast<std::size_t>(rows * cols), 0.0f);
    std::vector<float> bias = pose.weights;
    // Forces exactly two weights, padding with zeros or cutting, so the pose values that follow
    // start at row 2. With weights {0.1} and yaw 0.3, the bias begins 0.1, 0, 0.3 and yaw lands in
    // m[2 * 9 + 8].
    bias.resize(static_cast<std::size_t>(units), 0.0f);
    bias.insert(bias.end(), {pose.yaw, pose.pitch, pose.tx, pose.ty, pose.s});
    for (int r = 0; r < rows; ++r)
        m[static_cast<std::size_t>(r * cols + cols - 1)] = bias[static_cast<std::size_t>(r)];
    Estimate3DFrom2DRegressor regressor(referenceSquare(), Shape2DScaleCorrectionFitter(), rollIndices,
                                        containerModel(1, 1), Math::LinearOperator<float>(m.data(), rows, cols));
    Estimate3DFrom2DInspection::setVersion(regressor, version);
    return regressor;
}

GraphNetwork matrixPoseNetwork(float angle, bool recurrent) {
    GraphNetwork net;
    CG::Placeholder landmarks = net.graph.placeholder({3, 2}, CG::TypeCodes::FLOAT);
    CG::Placeholder focal = net.graph.placeholder({}, CG::TypeCodes::FLOAT);
    CG::Placeholder principal = net.graph.placeholder({2}, CG::TypeCodes::FLOAT);
    net.inputs = {landmarks, focal, principal};
    float c = std::cos(angle), s = std::sin(angle);
    // The nine rotation values are listed column by column, so -s at index 3 is element (0, 1).
    // The focal length is a scalar and is reshaped to one element so that it can be joined to the
    // principal point: (10, 10) and 250 give (10, 10, 250).
    net.outputs = {weightsOf(net.graph, landmarks, nullptr),
                   net.graph.constant(floats({9}, {c, s, 0, -s, c, 0, 0, 0, 1})),
                   CG::concat({principal, CG::reshape(focal, {1})}, 0)};
    addState(net, recurrent);
    return net;
}

GraphNetwork eulerPoseNetwork(float angle, bool legacy, bool recurrent) {
    GraphNetwork net;
    CG::Placeholder landmarks = legacy ? net.graph.placeholder({3}, CG::TypeCodes::COMPLEX)
                                       : net.graph.placeholder({3, 2}, CG::TypeCodes::FLOAT);
    CG::Placeholder focal = net.graph.placeholder({}, CG::TypeCodes::FLOAT);
    CG::Placeholder principal =
        legacy ? net.graph.placeholder({}, CG::TypeCodes::COMPLEX) : net.graph.placeholder({2}, CG::TypeCodes::FLOAT);
    net.inputs = {landmarks, focal, principal};
    // Point tensors do not enter the float products: the legacy weights are the bias.
    CG::Node weights =
        legacy ? CG::Node(net.graph.constant(floats({1, 3}, {NETWORK_BIAS[0], NETWORK_BIAS[1], NETWORK_BIAS[2]})))
               : weightsOf(net.graph, landmarks, nullptr);
    // Pose and translation are constants here, so no output depends on the focal length or the
    // principal point.
    net.outputs = {weights, net.graph.constant(floats({3}, {angle, 0, 0})), net.graph.constant(floats({3}, {1, 2, 3}))};
    // The state is added by hand in this case because addState would rebuild the weights from the
    // landmarks, which are point tensors here. The legacy weights therefore stay at the bias
    // whatever the state holds.
    if (legacy && recurrent) {
        net.spare = net.graph.constant(floats({1}, {7}));
        CG::Placeholder state = net.graph.placeholder({1, 2}, CG::TypeCodes::FLOAT);
        net.inputs.push_back(state);
        net.outputs.push_back(state + net.graph.constant(floats({1, 2}, {1, 1})));
    } else {
        addState(net, recurrent);
    }
    return net;
}

GraphNetwork nineOutputNetwork(float angle) {
    GraphNetwork net = eulerPoseNetwork(angle, true, false);
    // Keeps the weights and replaces both pose vectors by eight one-element outputs, which makes
    // nine in total.
    net.outputs = {net.outputs[0]};
    for (float v : {angle, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 8.0f, 9.0f})
        net.outputs.push_back(net.graph.constant(floats({1}, {v})));
    return net;
}

NnRegressor regressorOf(GraphNetwork& network, int stateInputs, std::uint16_t version) {
    std::vector<CG::Node> outputs = network.outputs;
    // The spares go in front of the trailing state outputs: weights, rotation, translation, state
    // becomes weights, rotation, translation, spare, spare, state.
    if (stateInputs > 0 && version < NnRegressorVersions::FIRST_STORED_STATE)
        outputs.insert(outputs.end() - stateInputs, {network.spare, network.spare});
    NnRegressor regressor(network.graph, stateInputs, network.inputs, outputs, CG::Node(), CG::Node(), 2, 1);
    // The version is set before initialize, so initialization already sees the one under test.
    NnRegressorInspection::setVersion(regressor, version);
    regressor.initialize(Object(None{}));
    return regressor;
}

// Landmark 0 has local x = -1, the value that weightsOf feeds into unit 0.
Shape2D networkShape(SimilarityTransform2D<float> transform) { return shapeOf({{-1, 0}, {1, 0}, {0, 1}}, transform); }

EyeballRegressor eyeballModel(std::uint64_t version) {
    std::vector<float> centres(&EYE_CENTRES[0][0], &EYE_CENTRES[0][0] + 6);
    int const pupilsAt[2] = {0, 1};
    int blinks[2] = {0, 1};
    // The operator has one column for the single identity unit, so an identity weight of 1 yields
    // the centres unchanged.
    EyeballRegressor regressor(1.0f, Math::LinearOperator<float>(centres.data(), 6, 1), pupilsAt, blinks, 0.25f, 0.5f);
    EyeballInspection::setVersion(regressor, version);
    return regressor;
}

Shape3D eyeFace(SimilarityTransform3D<float> pose, float blink0, float blink1) {
    Shape3D face;
    // The model goes in first, because the weights written next belong to its 2 + 1 units,
    // expressions before identity.
    face.setModel(containerModel(2, 1));
    std::span<float> w = face.modelUnitWeights();
    w[0] = blink0;
    w[1] = blink1;
    w[2] = 1;
    face.transform3D() = pose;
    return face;
}

Shape2D pupils(Point<float> left, Point<float> right) { return shapeOf({left, right}); }

// The camera looks along negative z, so points in front have z < 0, and image y runs downwards.
// For p = (1, 1, -10), f = 500 and centre (120, 70) the result is (170, 20). A z of 0 has no image
// point.
Point<float> project(glm::vec3 p, float f, float cx, float cy) { return {cx + f * p.x / -p.z, cy - f * p.y / -p.z}; }

}  // namespace BV::Testing
