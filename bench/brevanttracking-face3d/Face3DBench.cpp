// Costs of the 3D regressors against baselines, measured alternately in one run
// (bench/support/PairedRatio.h).

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Session.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressorHelper.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "bench/support/PairedRatio.h"

namespace {

using namespace BV;

// These sizes shape the network's tensors; the sum of EXPRESSIONS and IDENTITIES, 80, is also the
// width of its first output and must match what the regressor is told.
constexpr int LANDMARKS = 68;
constexpr int HIDDEN = 128;
constexpr int EXPRESSIONS = 50;
constexpr int IDENTITIES = 30;
constexpr int STATE = 16;

// Normally distributed values with scale as the standard deviation. The count starts at 1, so
// empty dims give one value, a scalar. The generator is passed by reference and moves on, so each
// call gets different numbers.
CG::AnyTensor randomFloats(std::vector<int> dims, std::mt19937& random, float scale) {
    std::normal_distribution<float> normal(0, scale);
    std::int64_t count = 1;
    // The product is taken before dims is moved into the tensor below, after which it must not be
    // read.
    for (int d : dims)
        count *= d;
    std::vector<float> values(static_cast<std::size_t>(count));
    for (float& v : values)
        v = normal(random);
    return CG::AnyTensor(std::move(dims), values.data());
}

// A recurrent two-layer network of the regressor's inputs: landmarks [68, 2], focal,
// principal point and a state [1, 16] into a hidden layer, then weights, a rotation, a
// translation and the next state.
struct Network {
    CG::Graph graph;
    // In feeding order: landmarks, focal, principal point, state. The benchmark pairs its tensors
    // with these by position.
    std::vector<CG::Placeholder> inputs;
    std::vector<CG::Node> outputs;
};
Network network() {
    std::mt19937 random(5);
    Network n;
    CG::Graph& g = n.graph;
    CG::Placeholder landmarks = g.placeholder({LANDMARKS, 2}, CG::TypeCodes::FLOAT);
    CG::Placeholder focal = g.placeholder({}, CG::TypeCodes::FLOAT);
    CG::Placeholder principal = g.placeholder({2}, CG::TypeCodes::FLOAT);
    CG::Placeholder state = g.placeholder({1, STATE}, CG::TypeCodes::FLOAT);
    n.inputs = {landmarks, focal, principal, state};
    // All three terms have shape [1, 128] before they are added: the landmarks go from [68, 2] to
    // [1, 136] and through a [136, 128] matrix, the state through a [16, 128] one, and the last is
    // the bias.
    CG::Node hidden = CG::relu(CG::dot(CG::reshape(landmarks, {1, 2 * LANDMARKS}),
                                       g.constant(randomFloats({2 * LANDMARKS, HIDDEN}, random, 0.1f))) +
                               CG::dot(state, g.constant(randomFloats({STATE, HIDDEN}, random, 0.1f))) +
                               g.constant(randomFloats({1, HIDDEN}, random, 0.1f)));
    // Each call adds a new weight matrix and bias to the graph, so the outputs share the hidden
    // layer but no weights.
    auto layer = [&](int width) {
        return CG::dot(hidden, g.constant(randomFloats({HIDDEN, width}, random, 0.1f))) +
               g.constant(randomFloats({1, width}, random, 0.1f));
    };
    // The focal length, a scalar, and the principal point are reshaped into one-row matrices so
    // that dot can take them to [1, 3]; the sum is then flattened to [3].
    CG::Node translation =
        CG::reshape(layer(3) + CG::dot(CG::reshape(focal, {1, 1}), g.constant(randomFloats({1, 3}, random, 0.01f))) +
                        CG::dot(CG::reshape(principal, {1, 2}), g.constant(randomFloats({2, 3}, random, 0.01f))),
                    {3});
    // The next state has the shape [1, 16] of the state input, so it can be fed back, and tanh
    // keeps it between -1 and 1 however many rounds it goes through.
    n.outputs = {layer(EXPRESSIONS + IDENTITIES), CG::reshape(layer(9), {9}), translation, CG::tanh(layer(STATE))};
    return n;
}

// 68 points on an ellipse with half-axes 1 and 0.8, about 0.092 radians apart, placed at (320,
// 240), the middle of the 640 x 480 picture used below.
Shape2D face() {
    Shape2D shape;
    std::vector<Point<float>> local;
    for (int i = 0; i < LANDMARKS; ++i) {
        float angle = 6.2831853f * static_cast<float>(i) / LANDMARKS;
        local.push_back({std::cos(angle), 0.8f * std::sin(angle)});
    }
    shape.setLocalLandmarks(local);
    shape.transform2D() = {40, 3, 320, 240};
    return shape;
}

// The regressor's process (inputs built, a pooled session fed, run and fetched, the 3D
// shape made, the state carried) against a bare session fed prepared tensors and run.
void BM_NnRegressorAgainstBareSession(benchmark::State& state) {
    Network n = network();
    // The regressor and the bare session are made from the same graph, so both run the same
    // network with the same weights.
    NnRegressor regressor(n.graph, 1, n.inputs, n.outputs, CG::Node(), CG::Node(), EXPRESSIONS, IDENTITIES);
    regressor.initialize(Object(None{}));
    NnInterpolation image =
        object_cast<NnInterpolation>(NnInterpolationFactory().createOwning(cv::Mat(480, 640, CV_8UC1, cv::Scalar(0))));
    image.setCamera({600, 600, 320, 240});
    Shape2D shape = face();
    // Lives across all rounds, unlike the shape and context made anew in each, so it can carry the
    // recurrent state from one process to the next.
    TrackingSession session;

    CG::Session bare(n.graph);
    // Built with the helper's own functions and in the order of n.inputs: landmarks, then the
    // camera's tensors, then the state. The loop that feeds them relies on that order.
    std::vector<CG::AnyTensor> feeds{NnRegressorHelper::getLocalLandmarks(shape, false)};
    for (CG::AnyTensor& t : NnRegressorHelper::getLocalCamera(image, shape, false))
        feeds.push_back(t);
    // The bare session gets a zero state in every round; nothing is carried over on its side.
    std::vector<float> zeros(STATE, 0.0f);
    feeds.push_back(CG::AnyTensor({1, STATE}, zeros.data()));
    std::vector<CG::Node> outputs = n.outputs;
    BenchSupport::runPaired(
        state,
        [&] {
            Shape2D work = shape;
            ShapeRegressionContext context;
            context.session = &session;
            return BenchSupport::secondsOf([&] { regressor.process(image, work, context); });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (std::size_t k = 0; k < feeds.size(); ++k)
                    bare.feed(n.inputs[k], feeds[k]);
                // All four outputs are computed, but only the first, the weights, is fetched.
                // Feeding is part of the timed work.
                bare.run(outputs);
                benchmark::DoNotOptimize(bare.fetch(outputs[0]).data());
            });
        });
}
BENCHMARK(BM_NnRegressorAgainstBareSession)->UseManualTime();

}  // namespace
