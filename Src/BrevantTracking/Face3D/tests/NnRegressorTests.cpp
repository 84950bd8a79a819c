/*
 * Runs regressors built from the fixture networks and compares poses, unit weights and carried
 * state with hand-computed values. Most tests go through run, which makes a fresh 2D shape, lets
 * process replace it by a 3D one and returns that. State lives in the TrackingSession given by the
 * caller, while graph sessions come from a pool inside the regressor, and the two are tested
 * separately. Payload tests write the serialized layout by hand to reach older versions and
 * malformed input. The last test covers the object pool on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Src/BrevantTracking/Face3D/internal/NnRegressorInspection.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/SlicingJoining.h"
#include "Src/BrevantTracking/Face3D/tests/Face3DFixtures.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Utilities/ObjectPool.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

using namespace BV;

constexpr float F = 500, CX = 120, CY = 70;
// Local focal length 250 and principal point (10, 10).
SimilarityTransform2D<float> const FIT{2, 0, 100, 50};

// A call that the regressor refuses leaves a Shape2D behind and the cast then gives none, which is
// what the isNone checks look for. A null session means that no state is carried between calls.
Shape3D run(NnRegressor const& regressor, TrackingSession* session = nullptr, SimilarityTransform2D<float> fit = FIT) {
    Shape2D shape = Testing::networkShape(fit);
    ShapeRegressionContext context;
    context.session = session;
    regressor.process(Testing::pictureWithCamera(F, CX, CY), shape, context);
    return object_cast<Shape3D>(shape);
}

void writeZigzag(IO::BinaryStream& stream, std::int64_t v) {
    // Moves the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1 and
    // -5 become 0, 1, 2 and 9. The shift by 63 gives all ones for a negative v, which flips the
    // remaining bits.
    IO::writeVarint(stream, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

// A payload in the reader's layout for `version`, with `state` writing field 3.
std::string payload(std::uint16_t version, CG::Graph const& graph, std::function<void(IO::BinaryStream&)> const& state,
                    std::vector<int> const& inputs, std::vector<int> const& outputs) {
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    formatter.setObfuscate(false);
    // The version is two raw bytes in the machine's byte order, unlike the varints that follow the
    // graph.
    stream.writeBuffer(&version, 2, 1);
    formatter.serialize(stream, graph);
    // What stands here differs by version, from nothing at all to a flag, names or a count, so the
    // caller writes it.
    state(stream);
    // Inputs come before outputs. Each list is a plain count followed by zigzag indices, because
    // an index can be negative for an absent input.
    for (std::vector<int> const* list : {&inputs, &outputs}) {
        IO::writeVarint(stream, list->size());
        for (int index : *list)
            writeZigzag(stream, index);
    }
    // Each of these values fits in one varint byte, so removing the last byte of a payload cuts
    // exactly the final count.
    for (std::uint64_t v : {0u, 0u, 2u, 1u})
        IO::writeVarint(stream, v);
    return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
}
// A vector of placeholders does not convert to a vector of nodes, hence the two overloads.
std::vector<int> idsOf(std::vector<CG::Placeholder> const& nodes) {
    std::vector<int> out;
    for (CG::Node const& n : nodes)
        out.push_back(n.id());
    return out;
}
std::vector<int> idsOf(std::vector<CG::Node> const& nodes) {
    std::vector<int> out;
    for (CG::Node const& n : nodes)
        out.push_back(n.id());
    return out;
}

TEST(NnRegressor, VersionsDecodeThePoseTheirWay) {
    float const s = std::sin(0.3f);
    Testing::GraphNetwork matrix = Testing::matrixPoseNetwork(0.3f, false);
    Testing::GraphNetwork euler = Testing::eulerPoseNetwork(0.3f, false, false);
    Testing::GraphNetwork legacy = Testing::eulerPoseNetwork(0.3f, true, false);
    Testing::GraphNetwork nine = Testing::nineOutputNetwork(0.3f);
    // Eight outputs in version 1: the three-vector layout.
    Testing::GraphNetwork eight = Testing::eulerPoseNetwork(0.3f, true, false);
    // Three outputs and five spares make eight, one short of the nine-output layout, so output 1
    // must still be read as the whole angle vector.
    for (int i = 0; i < 5; ++i)
        eight.outputs.push_back(eight.spare);
    struct Case {
        char const* what;
        Testing::GraphNetwork* network;
        std::uint16_t version;
        float r01;  // Rz(0.3) has −sin at (0, 1); the older convention negates it
        glm::vec3 t;
    };
    // Up to version 5 the expected pose has its y and z axes negated: (10, 10, 250) becomes (10,
    // -10, -250), (1, 2, 3) becomes (1, -2, -3), and Rz(0.3) becomes Rz(-0.3), so the sign at (0,
    // 1) changes while (2, 2) stays 1. The matrix network runs under versions 6 and 5 to show this
    // on identical outputs.
    Case const cases[] = {
        {"matrix, version 6", &matrix, 6, -s, {10, 10, 250}},  {"matrix, version 5", &matrix, 5, s, {10, -10, -250}},
        {"Euler, version 4", &euler, 4, s, {1, -2, -3}},       {"Euler, version 2", &euler, 2, s, {1, -2, -3}},
        {"legacy, version 1", &legacy, 1, s, {1, -2, -3}},     {"legacy, version 0", &legacy, 0, s, {1, -2, -3}},
        {"nine outputs, version 1", &nine, 1, s, {1, -2, -3}}, {"eight outputs, version 1", &eight, 1, s, {1, -2, -3}},
    };
    for (Case const& c : cases) {
        Shape3D shape = run(Testing::regressorOf(*c.network, 0, c.version));
        ASSERT_FALSE(shape.isNone()) << c.what;
        SimilarityTransform3D<float> const& t = shape.getTransform3D();
        EXPECT_NEAR(t.at(0, 1), c.r01, 1e-5f) << c.what;
        // The mirrored element must have the opposite sign, which separates a rotation from a
        // matrix with one wrong entry.
        EXPECT_NEAR(t.at(1, 0), -c.r01, 1e-5f) << c.what;
        EXPECT_NEAR(t.at(2, 2), 1, 1e-5f) << c.what;
        EXPECT_NEAR(t.at(0, 3), c.t.x, 1e-3f) << c.what;
        EXPECT_NEAR(t.at(1, 3), c.t.y, 1e-3f) << c.what;
        EXPECT_NEAR(t.at(2, 3), c.t.z, 1e-3f) << c.what;
    }
    // Unit 0 carries the x of local landmark 0 (−1) plus its bias.
    Shape3D weighted = run(Testing::regressorOf(matrix, 0, 6));
    // Two expression units and one identity unit; the identity weight is the third column of the
    // network's output.
    ASSERT_EQ(weighted.getModelUnitWeights().size(), 3u);
    EXPECT_FLOAT_EQ(weighted.getModelUnitWeights()[0], -1 + Testing::NETWORK_BIAS[0]);
    EXPECT_FLOAT_EQ(weighted.getModelUnitWeights()[1], Testing::NETWORK_BIAS[1]);
    EXPECT_FLOAT_EQ(weighted.getIdentityWeights()[0], Testing::NETWORK_BIAS[2]);
}

TEST(NnRegressor, PutsTheInPlaneRotationBack) {
    Testing::GraphNetwork network = Testing::matrixPoseNetwork(0, false);
    NnRegressor regressor = Testing::regressorOf(network, 0, 6);
    float const theta = 0.5f;
    // Scale 2 and angle 0.5 in the 2D fit. The network works on local landmarks and returns the
    // identity, so the whole rotation in the result has to come from the fit.
    Shape3D shape = run(regressor, nullptr, {2 * std::cos(theta), 2 * std::sin(theta), 100, 50});
    ASSERT_FALSE(shape.isNone());
    // The network's identity pose turned about z by −θ; no scale from the 2D fit.
    EXPECT_NEAR(shape.getTransform3D().at(0, 0), std::cos(theta), 1e-5f);
    // A positive sine at (0, 1) is a turn by -0.5. The diagonal must be cos(0.5), about 0.878; a
    // leaked scale of 2 would double it.
    EXPECT_NEAR(shape.getTransform3D().at(0, 1), std::sin(theta), 1e-5f);
    EXPECT_NEAR(shape.getTransform3D().at(1, 0), -std::sin(theta), 1e-5f);
    EXPECT_NEAR(shape.getTransform3D().at(2, 2), 1, 1e-5f);
}

// A followed face's frames run one after another on the one pooled session, each from
// inputs of its own.
TEST(NnRegressor, AFollowedFacesRunsReuseOnePooledSession) {
    Testing::GraphNetwork network = Testing::matrixPoseNetwork(0, false);
    NnRegressor regressor = Testing::regressorOf(network, 0, 6);
    const NnInterpolation picture = Testing::pictureWithCamera(F, CX, CY);
    const Shape2D input = Testing::networkShape(FIT);
    ShapeRegressionContext context;
    // Building and initializing the regressor puts no session in the pool; the first run does.
    EXPECT_EQ(NnRegressorInspection::idleSessionCount(regressor), 0u);
    for (int i = 0; i < 5; ++i) {
        // process replaces the shape it is given, so each frame starts from a copy of the 2D
        // input.
        Shape2D shape = input;
        regressor.process(picture, shape, context);
        const Shape3D result = object_cast<Shape3D>(shape);
        ASSERT_FALSE(result.isNone());
        EXPECT_FLOAT_EQ(result.getModelUnitWeights()[1], Testing::NETWORK_BIAS[1]);
        // One idle session after every frame means that it was given back and taken again. A
        // session that was not returned would leave 0, and a new one per frame would make the
        // count grow.
        EXPECT_EQ(NnRegressorInspection::idleSessionCount(regressor), 1u);
    }
}

// A followed face's frame: the input list is built afresh from the helper's tensors, whose
// storage and lists come from recycled blocks; the pooled session's outputs keep their
// storage, the 3D shape's weights come back recycled.
TEST(NnRegressor, AFollowedFacesRunAllocatesNothingOnceWarm) {
    Testing::GraphNetwork network = Testing::matrixPoseNetwork(0, false);
    NnRegressor regressor = Testing::regressorOf(network, 0, 6);
    const NnInterpolation picture = Testing::pictureWithCamera(F, CX, CY);
    const Shape2D input = Testing::networkShape(FIT);
    ShapeRegressionContext context;
    Shape2D shape = input;
    // The warm-up runs let the pooled session and the recycled blocks come into being before
    // counting starts.
    for (int i = 0; i < 3; ++i) {
        shape = input;
        regressor.process(picture, shape, context);
    }
    // Declared after the warm-up, with picture, input and context already built, so what it counts
    // is the shape assignment and the run.
    QuorTesting::AllocationCounter allocations;
    for (int i = 0; i < 10; ++i) {
        shape = input;
        regressor.process(picture, shape, context);
    }
    // Read before the cast and the checks below, which are not part of a frame.
    EXPECT_EQ(allocations.allocations(), 0u);
    const Shape3D result = object_cast<Shape3D>(shape);
    ASSERT_FALSE(result.isNone());
    EXPECT_FLOAT_EQ(result.getModelUnitWeights()[1], Testing::NETWORK_BIAS[1]);
}

TEST(NnRegressor, StateIsFedBackPerSession) {
    Testing::GraphNetwork network = Testing::matrixPoseNetwork(0, true);
    NnRegressor regressor = Testing::regressorOf(network, 1, 6);
    ASSERT_TRUE(NnRegressorInspection::isRecurrent(regressor));
    float const bias = Testing::NETWORK_BIAS[1];
    TrackingSession first, second;
    // Frame 1 starts from zeros; each frame feeds back state + 1, read as 10 × state in unit 1.
    EXPECT_FLOAT_EQ(run(regressor, &first).getModelUnitWeights()[1], bias);
    // The first frame stored 0 + 1, so this one reads state 1 and unit 1 becomes 0.25 + 10 =
    // 10.25.
    EXPECT_FLOAT_EQ(run(regressor, &first).getModelUnitWeights()[1], bias + 10);
    // Another face runs on the same pooled graph session in between: its run must not
    // overwrite the first face's state.
    EXPECT_FLOAT_EQ(run(regressor, &second).getModelUnitWeights()[1], bias);
    // This is the first face's third frame. State 2 gives 20.25; picking up the second face's
    // state of 1 would give 10.25.
    EXPECT_FLOAT_EQ(run(regressor, &first).getModelUnitWeights()[1], bias + 20);
    // After a reset the face starts from a zero state again.
    first.reset();
    EXPECT_FLOAT_EQ(run(regressor, &first).getModelUnitWeights()[1], bias);
    // Without a session nothing is carried.
    EXPECT_FLOAT_EQ(run(regressor).getModelUnitWeights()[1], bias);
    EXPECT_FLOAT_EQ(run(regressor).getModelUnitWeights()[1], bias);

    // Version 0 is never recurrent; versions 1-3 find the state two outputs after the pose.
    Testing::GraphNetwork legacy = Testing::eulerPoseNetwork(0, true, true);
    // The state input is passed in, yet version 0 still reports no recurrence.
    EXPECT_FALSE(NnRegressorInspection::isRecurrent(Testing::regressorOf(legacy, 1, 0)));
    Testing::GraphNetwork euler = Testing::eulerPoseNetwork(0, false, true);
    // regressorOf puts two spare outputs before the state for this version. Taking a spare for the
    // state would miss the expected 10.25.
    NnRegressor three = Testing::regressorOf(euler, 1, 3);
    TrackingSession session;
    // The first run only leaves a state behind; the second is the one that can show it.
    run(three, &session);
    EXPECT_FLOAT_EQ(run(three, &session).getModelUnitWeights()[1], bias + 10);
}

TEST(NnRegressor, FirstStateHasThePlaceholdersExtents) {
    // An extent fixed only at run time starts at 1; an extent of 0 gives an empty state.
    struct Case {
        char const* what;
        std::vector<int> extents;
    };
    Case const cases[] = {{"empty state", {1, 0}}, {"run-time extent", {-1, 2}}};
    for (Case const& c : cases) {
        // The fixture stays without its own state, so the placeholder added below can have other
        // extents and the weights do not depend on it.
        Testing::GraphNetwork network = Testing::matrixPoseNetwork(0, false);
        CG::Placeholder state = network.graph.placeholder(c.extents, CG::TypeCodes::FLOAT);
        network.inputs.push_back(state);
        // The state is passed straight through, so whatever extents the first frame starts with
        // come back on the second.
        network.outputs.push_back(state);
        NnRegressor regressor = Testing::regressorOf(network, 1, 6);
        TrackingSession session;
        // Frame 0 uses the state made from the placeholder, frame 1 the one that was fed back, and
        // both have to be accepted.
        for (int frame = 0; frame < 2; ++frame) {
            Shape3D shape = run(regressor, &session);
            ASSERT_FALSE(shape.isNone()) << c.what << ", frame " << frame;
            EXPECT_FLOAT_EQ(shape.getModelUnitWeights()[1], Testing::NETWORK_BIAS[1]) << c.what;
        }
    }
}

TEST(NnRegressor, RefusesCallsThatDoNotFit) {
    // The new state has three columns where its placeholder has two.
    Testing::GraphNetwork network = Testing::matrixPoseNetwork(0, true);
    // Joining [1, 2] and [1, 1] along axis 1 gives [1, 3], which cannot be fed to the [1, 2]
    // placeholder on the next frame.
    network.outputs.back() = CG::concat(
        {network.inputs.back(), network.graph.constant(CG::AnyTensor({1, 1}, std::vector<float>{1}.data()))}, 1);
    NnRegressor wideState = Testing::regressorOf(network, 1, 6);
    TrackingSession session;
    Shape2D shape = Testing::networkShape(FIT);
    ShapeRegressionContext context;
    context.session = &session;
    wideState.process(Testing::pictureWithCamera(F, CX, CY), shape, context);
    // The refusal already comes on the first frame, and the input remains a 2D shape.
    EXPECT_TRUE(isInstance<Shape2D>(shape));

    // Not initialized; a shape that is not 2D.
    Testing::GraphNetwork plain = Testing::matrixPoseNetwork(0, false);
    // Built directly because regressorOf would call initialize.
    NnRegressor fresh(plain.graph, 0, plain.inputs, plain.outputs, CG::Node(), CG::Node(), 2, 1);
    Shape2D untouched = Testing::networkShape(FIT);
    fresh.process(Testing::pictureWithCamera(F, CX, CY), untouched, context);
    EXPECT_TRUE(isInstance<Shape2D>(untouched));
    // A new regressor holds an empty mesh model until initialize builds its own.
    EXPECT_FALSE(NnRegressorInspection::model(fresh).isNone());
    EXPECT_EQ(NnRegressorInspection::model(fresh).getUnitCount(), 0);
    fresh.initialize(Object(None{}));
    // Three units are the two expression units plus the one identity unit.
    EXPECT_EQ(NnRegressorInspection::model(fresh).getUnitCount(), 3);
    Shape3D threeD;
    // This regressor is initialized and the picture is valid, so the 3D input is the one thing
    // that does not fit.
    Testing::regressorOf(plain, 0, 6).process(Testing::pictureWithCamera(F, CX, CY), threeD, context);
    EXPECT_TRUE(isInstance<Shape3D>(threeD));

    // Negative unit counts are reported as the constructor's checks are known.
    testing::internal::CaptureStderr();
    // Both counts are negative at once: the second report has to appear too, so the first failed
    // check must not end the constructor.
    NnRegressor negative(plain.graph, 0, plain.inputs, plain.outputs, CG::Node(), CG::Node(), -1, -2);
    std::string const reports = testing::internal::GetCapturedStderr();
    for (char const* report : {"File: Src/BrevantTracking/Tracking/ShapeRegressors/NnRegressor, Line 80\n"
                               "Expression: expressionUnitCount >= 0\n",
                               "File: Src/BrevantTracking/Tracking/ShapeRegressors/NnRegressor, Line 82\n"
                               "Expression: identityUnitCount >= 0\n"})
        EXPECT_NE(reports.find(report), std::string::npos) << reports;

    // An absent input keeps its place in the list and is not fed.
    Testing::GraphNetwork euler = Testing::eulerPoseNetwork(0, false, false);
    // A copy is changed, so the network keeps its real focal input. The Euler outputs do not read
    // the focal length and can be computed without it.
    CG::Placeholder absent = euler.inputs[1];
    absent.id_ = -1;
    std::vector<CG::Placeholder> inputs{euler.inputs[0], absent, euler.inputs[2]};
    NnRegressor skipping(euler.graph, 0, inputs, euler.outputs, CG::Node(), CG::Node(), 2, 1);
    // Version 4 reads the three-vector pose that this network produces.
    NnRegressorInspection::setVersion(skipping, 4);
    skipping.initialize(Object(None{}));
    // The gap stays at position 1, which keeps the principal point at position 2.
    EXPECT_EQ(NnRegressorInspection::inputIndices(skipping)[1], -1);
    EXPECT_FALSE(run(skipping).isNone());
}

TEST(NnRegressor, PayloadsOfEveryVersion) {
    Testing::GraphNetwork network = Testing::matrixPoseNetwork(0, true);
    // The two auxiliary nodes have different indices, 2 and 5, so a swap on writing or reading
    // would be noticed.
    NnRegressor regressor(network.graph, 1, network.inputs, network.outputs, network.graph[2], network.graph[5], 2, 1);
    NnRegressor back = object_cast<NnRegressor>(Testing::roundTrip(regressor));
    ASSERT_FALSE(back.isNone());
    EXPECT_EQ(NnRegressorInspection::version(back), 6);
    EXPECT_EQ(NnRegressorInspection::stateInputCount(back), 1);
    EXPECT_EQ(NnRegressorInspection::inputIndices(back), NnRegressorInspection::inputIndices(regressor));
    EXPECT_EQ(NnRegressorInspection::outputIndices(back), NnRegressorInspection::outputIndices(regressor));
    EXPECT_EQ(NnRegressorInspection::auxNodeIndices(back), (std::pair<int, int>{2, 5}));
    // The regressor read back is initialized before it runs, like a newly built one.
    back.initialize(Object(None{}));
    TrackingSession session;
    run(back, &session);
    EXPECT_FLOAT_EQ(run(back, &session).getModelUnitWeights()[1], Testing::NETWORK_BIAS[1] + 10);

    // Older versions are written in their own layouts and read back the same.
    Testing::GraphNetwork euler = Testing::eulerPoseNetwork(0, false, true);
    struct Written {
        std::uint16_t version;
        int state;
        // Tells whether the version's layout can hold this state count. Version 0 holds none,
        // versions 1 and 2 have a flag meaning 0 or 2, version 3 derives the count as inputs minus
        // three, and version 4 onwards stores it.
        bool expressible;
    };
    // Version 3 states its count by the inputs (four here: one state input).
    Written const written[] = {{0, 0, true}, {1, 2, true},  {2, 0, true},  {3, 1, true}, {4, 1, true},
                               {5, 1, true}, {1, 1, false}, {0, 1, false}, {3, 0, false}};
    for (Written w : written) {
        std::vector<CG::Node> outputs = euler.outputs;
        // The two skipped outputs go before the state even when w.state is 0, so all older
        // versions start from the same six outputs.
        if (w.version < NnRegressorVersions::FIRST_STORED_STATE)
            outputs.insert(outputs.end() - 1, {euler.spare, euler.spare});
        std::vector<CG::Placeholder> inputs = euler.inputs;
        // A second state is made by repeating the first, giving five inputs and seven outputs.
        if (w.state == 2) {
            inputs.push_back(euler.inputs.back());
            outputs.push_back(outputs.back());
        }
        NnRegressor old(euler.graph, w.state, inputs, outputs, CG::Node(), CG::Node(), 2, 1);
        NnRegressorInspection::setVersion(old, w.version);
        NnRegressor read = object_cast<NnRegressor>(Testing::roundTrip(old));
        // A count that the layout cannot hold must come back as none and not as a regressor with
        // another count.
        EXPECT_EQ(read.isNone(), !w.expressible) << w.version << ' ' << w.state;
        if (!read.isNone()) {
            EXPECT_EQ(NnRegressorInspection::version(read), w.version);
            EXPECT_EQ(NnRegressorInspection::stateInputCount(read), w.state);
        }
    }

    // Version 3 takes its state count from the inputs, whatever the names say; versions 1
    // and 2 read a flag.
    std::vector<int> five = idsOf(euler.inputs);
    // Repeating the state index gives five inputs, and with three fixed ones version 3 must arrive
    // at 5 - 3 = 2 states.
    five.push_back(five.back());
    std::vector<int> outputs = idsOf(euler.outputs);
    // The spares go after weights, angles and translation. With the repeated state the list has
    // seven entries, which ends in two states.
    outputs.insert(outputs.begin() + 3, {euler.spare.id(), euler.spare.id()});
    outputs.push_back(outputs.back());
    // One name of three characters, fewer names than the two states expected, so the names cannot
    // be the source of the count.
    auto names = [](IO::BinaryStream& s) {
        IO::writeVarint(s, 1);
        IO::writeVarint(s, 3);
        s.writeBuffer("abc", 1, 3);
    };
    auto flag = [](std::uint64_t value) { return [value](IO::BinaryStream& s) { IO::writeVarint(s, value); }; };
    struct Read {
        std::uint16_t version;
        std::function<void(IO::BinaryStream&)> state;
        int expected;
    };
    // A flag of 7 is expected to mean the same as 1: nonzero stands for two states and is not
    // itself a count.
    Read const reads[] = {{3, names, 2}, {1, flag(0), 0}, {1, flag(7), 2}, {2, flag(1), 2}};
    for (Read const& r : reads) {
        Object read = NnRegressor();
        ASSERT_TRUE(Testing::readPayload(payload(r.version, euler.graph, r.state, five, outputs), read)) << r.version;
        EXPECT_EQ(NnRegressorInspection::stateInputCount(object_cast<NnRegressor>(read)), r.expected) << r.version;
    }
    // Version 0 has no third field, so the writer adds nothing and the index lists follow the
    // graph directly. Five inputs do not make it recurrent.
    Object v0 = NnRegressor();
    ASSERT_TRUE(Testing::readPayload(payload(
                                         0, euler.graph, [](IO::BinaryStream&) {}, five, outputs),
                                     v0));
    EXPECT_FALSE(NnRegressorInspection::isRecurrent(object_cast<NnRegressor>(v0)));
}

TEST(NnRegressor, RefusedPayloads) {
    Testing::GraphNetwork network = Testing::matrixPoseNetwork(0, true);
    std::vector<int> inputs = idsOf(network.inputs);
    std::vector<int> outputs = idsOf(network.outputs);
    // Valid indices run from 0 to nodes - 1, so the count itself is the first index out of range.
    int nodes = network.graph.getImpl().getNodeCount();
    auto stateCount = [](std::uint64_t n) { return [n](IO::BinaryStream& s) { IO::writeVarint(s, n); }; };
    struct Case {
        char const* what;
        std::string bytes;
    };
    std::vector<int> notPlaceholder = inputs;
    // outputs[0] is the node of the summed weights: it exists in the graph but is not a
    // placeholder.
    notPlaceholder[0] = outputs[0];
    std::vector<int> beyond = inputs;
    beyond[1] = nodes;
    std::vector<int> outside = outputs;
    outside[2] = nodes + 3;
    // Drops the new state while the payload still states one state input.
    std::vector<int> stateless(outputs.begin(), outputs.end() - 1);
    // The accepted payload from which the short cases are cut.
    std::string good = payload(6, network.graph, stateCount(1), inputs, outputs);
    // The cuts end in different fields: one byte is half the version, and removing six bytes takes
    // the four one-byte trailing numbers plus the last two bytes of the output list. The state
    // count of 5 exceeds the four inputs.
    Case const cases[] = {
        {"input naming an operation", payload(6, network.graph, stateCount(1), notPlaceholder, outputs)},
        {"input beyond the graph", payload(6, network.graph, stateCount(1), beyond, outputs)},
        {"output beyond the graph", payload(6, network.graph, stateCount(1), inputs, outside)},
        {"recurrent without its state output", payload(6, network.graph, stateCount(1), inputs, stateless)},
        {"more state than inputs", payload(6, network.graph, stateCount(5), inputs, outputs)},
        {"short version", good.substr(0, 1)},
        {"short graph", good.substr(0, 12)},
        {"short indices", good.substr(0, good.size() - 6)},
        {"short counts", good.substr(0, good.size() - 1)},
    };
    // The unchanged payload has to be accepted, otherwise the refusals below would prove nothing
    // about the altered part.
    Object accepted = NnRegressor();
    ASSERT_TRUE(Testing::readPayload(good, accepted));
    // A negative state count reads as a model that is not recurrent; a negative input index
    // is an absent input.
    std::vector<int> absent = inputs;
    // Written as -5 and expected back as -1, the one value used for absent inputs.
    absent[0] = -5;
    Object stateless0 = NnRegressor();
    // A varint with all 64 bits set is read as a signed -1.
    ASSERT_TRUE(
        Testing::readPayload(payload(6, network.graph, stateCount(~std::uint64_t{0}), absent, outputs), stateless0));
    EXPECT_FALSE(NnRegressorInspection::isRecurrent(object_cast<NnRegressor>(stateless0)));
    EXPECT_EQ(NnRegressorInspection::stateInputCount(object_cast<NnRegressor>(stateless0)), -1);
    EXPECT_EQ(NnRegressorInspection::inputIndices(object_cast<NnRegressor>(stateless0))[0], -1);
    for (Case const& c : cases) {
        Object read = NnRegressor();
        EXPECT_FALSE(Testing::readPayload(c.bytes, read)) << c.what;
    }
}

TEST(NnRegressor, ConcurrentCallsTakeTheirOwnSessions) {
    Testing::GraphNetwork network = Testing::matrixPoseNetwork(0.2f, false);
    NnRegressor regressor = Testing::regressorOf(network, 0, 6);
    // The reference is made on one thread before the others start; later results are compared with
    // it exactly.
    SimilarityTransform3D<float> expected = run(regressor).getTransform3D();
    std::vector<std::thread> threads;
    // Each thread writes to its own element, so no lock is needed, and the check itself is done on
    // the main thread after the joins.
    std::vector<int> mismatches(4, 0);
    // The index is captured by value because the loop variable changes while threads are running.
    // The rest is captured by reference and outlives them thanks to the joins.
    for (std::size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 25; ++k)
                if (!(run(regressor).getTransform3D() == expected))
                    ++mismatches[i];
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    // How far the threads overlap is not fixed, so the count is bounded: at least the session of
    // the reference run, at most that one plus one per thread.
    EXPECT_GE(NnRegressorInspection::idleSessionCount(regressor), 1u);
    EXPECT_LE(NnRegressorInspection::idleSessionCount(regressor), 5u);
}

TEST(ObjectPool, TakesInTheOrderGivenBack) {
    ObjectPool<int> pool;
    int made = 0;
    // Numbers the objects in the order they are made, so a value tells which object was leased and
    // made tells how often the pool had to create one.
    auto make = [&made] { return ++made; };
    {
        auto a = pool.lease(make);
        auto b = pool.lease(make);
        EXPECT_EQ(*a, 1);
        EXPECT_EQ(*b, 2);
    }  // b goes back first, then a
    // Locals are destroyed in reverse order of declaration, which decides the idle order 2, 1.
    EXPECT_EQ(pool.idleCount(), 2u);
    std::vector<int> order;
    pool.forEachIdle([&order](int v) { order.push_back(v); });
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    // The object given back first is leased first, so this is 2; taking the latest one returned
    // would give 1. The unchanged made shows that nothing new was created.
    auto c = pool.lease(make);
    EXPECT_EQ(*c, 2);
    EXPECT_EQ(made, 2);
}

}  // namespace
