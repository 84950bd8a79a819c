/*
 * Tests cutting a part out of a graph between named tensors, and writing chosen constants as JSON.
 * Most tests go through readCut, which parses the input and output names and reads the model with
 * that cut; toEngine then converts the part so that its results can be compared with values worked
 * out by hand. The two-branch graph serves both purposes: one branch converts, while the other
 * holds an operation that must stay outside the cut for conversion to succeed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "GraphModelBuilder.h"
#include "OnnxHarness.h"
#include "src/ZavaVid/ModelConversion/GraphModelConstants.h"
#include "src/ZavaVid/ModelConversion/GraphModelCut.h"
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "tensorflow/graph.pb.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;
using namespace ZavaVidConversionTest;

namespace {

// x (1x2x2x1) -> r = relu -> m = r * 2 -> 1x1 conv to two channels "c" + bias "head";
// beside it r -> GatherV2 "g" (an operation the conversion refuses) -> relu "tail".
GraphModelBuilder twoBranches() {
    // For r = 0, 1, 2, 3 the product m is 0, 2, 4, 6. The filter {1, -1} copies it to channel 0
    // and negates it in channel 1, and the bias adds 0.5 and 10, so the head gives 0.5, 2.5, 4.5,
    // 6.5 and 10, 8, 6, 4.
    GraphModelBuilder m;
    m.placeholder("x", {1, 2, 2, 1});
    m.node("Relu", "r", {"x"});
    // An empty shape makes a scalar, which still takes one value in the shard.
    m.floats("two", {}, {2});
    m.node("Mul", "m", {"r", "two"});
    m.floats("w", {1, 1, 1, 2}, {1, -1});
    m.node("Conv2D", "c", {"m", "w"},
           {{"strides", GraphModelBuilder::ints({1, 1, 1, 1})},
            {"padding", GraphModelBuilder::text("VALID")},
            {"data_format", GraphModelBuilder::text("NHWC")},
            {"T", {{"type", "DT_FLOAT"}}}});
    m.floats("bias", {2}, {0.5f, 10});
    m.node("AddV2", "head", {"c", "bias"});
    m.integers("indices", {2}, {1, 0});
    m.integers("axis", {}, {1});
    m.node("GatherV2", "g", {"r", "indices", "axis"});
    m.node("Relu", "tail", {"g"});
    return m;
}

// Both parsing and cutting can throw from here, so the refusal cases below cover malformed names
// as well as cuts the graph does not allow. The cut is passed by pointer and lives until Read
// returns.
tensorflow::GraphDef readCut(const GraphModelBuilder& m, const std::string& inputs, const std::string& outputs) {
    const GraphModel::Cut cut = GraphModel::ParseCut(inputs, outputs);
    return GraphModel::Read(m.json(), m.shards(), "branches.json", &cut);
}

// The names in outputs must be tensors the cut kept, since the converter is asked for exactly
// these.
std::string toEngine(const tensorflow::GraphDef& graph, const std::vector<std::string>& outputs) {
    std::istringstream stream(graph.SerializeAsString());
    ModelParams params;
    for (const auto& name : outputs)
        params.m_modelOutputs.push_back({name, {}});
    const auto network = ModelConverter(Backend::TensorFlow, Backend::DarIDO).Convert(stream, params, {});
    return dynamic_cast<Network::Darido&>(*network).GetSerializedNetParameter();
}

}  // namespace

// The head's part from r: r becomes an input (of the shape the part feeding it
// converts to, or the one given), the refused gather beside it is left out, and the
// output that is a convolution's bias addition keeps its name.
TEST(GraphModelCut, APartBetweenNamedTensorsConvertsAndRunsAsTheWhole) {
    const GraphModelBuilder m = twoBranches();
    const std::vector<float> r = {0, 1, 2, 3};
    const std::vector<float> want = {0.5f, 2.5f, 4.5f, 6.5f, 10, 8, 6, 4};  // NCHW: channel 0, then 1
    // The first form leaves the shape of r to be inferred; the second gives it, in NHWC order, and
    // also spells out the output index. Both must lead to the same part.
    for (const char* inputs : {"r", "r:0=1x2x2x1"}) {
        SCOPED_TRACE(inputs);
        const tensorflow::GraphDef part = readCut(m, inputs, "head");
        for (const auto& node : part.node())
            EXPECT_NE(node.name(), "g");
        // The graph is NHWC but the engine is fed NCHW, so the shape 1x2x2x1 appears here as 1, 1,
        // 2, 2.
        const auto out = runEngine(toEngine(part, {"head"}), {{"r", {{1, 1, 2, 2}, r}}}, {"head"});
        ASSERT_TRUE(out.count("head"));
        EXPECT_EQ(out.at("head").values, want);
    }
    // Outputs only: from the graph's own input, one of them read inside the part.
    const tensorflow::GraphDef prefix = readCut(m, "", "head,r");
    const auto out = runEngine(toEngine(prefix, {"head", "r"}), {{"x", {{1, 1, 2, 2}, {0, 1, -2, 3}}}}, {"head", "r"});
    ASSERT_TRUE(out.count("head") && out.count("r"));
    EXPECT_EQ(out.at("r").values, (std::vector<float>{0, 1, 0, 3}));
    EXPECT_EQ(out.at("head").values, (std::vector<float>{0.5f, 2.5f, 0.5f, 6.5f, 10, 8, 10, 4}));
}

// A cut input without a given shape takes the one its node records: height 2,
// width 3, in that order.
TEST(GraphModelCut, ACutInputTakesItsRecordedShapeInOrder) {
    // Height and width differ on purpose: with a square picture, exchanged extents would go
    // unnoticed.
    GraphModelBuilder m;
    m.placeholder("x", {1, 2, 3, 1});
    m.node(
        "Relu", "r", {"x"},
        {{"_output_shapes",
          {{"list", {{"shape", {{{"dim", {{{"size", "1"}}, {{"size", "2"}}, {{"size", "3"}}, {{"size", "1"}}}}}}}}}}}});
    m.floats("two", {}, {2});
    m.node("Mul", "m", {"r", "two"});
    m.node("Relu", "out", {"m"});
    const tensorflow::GraphDef part = readCut(m, "r", "out");
    const tensorflow::NodeDef* input = nullptr;
    for (const auto& node : part.node())
        if (node.name() == "r")
            input = &node;
    // Fatal assertions, because the lines below dereference the pointer and read the shape
    // attribute of a placeholder.
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->op(), "Placeholder");
    std::vector<std::int64_t> dims;
    for (const auto& d : input->attr().at("shape").shape().dim())
        dims.push_back(d.size());
    EXPECT_EQ(dims, (std::vector<std::int64_t>{1, 2, 3, 1}));
    const auto out = runEngine(toEngine(part, {"out"}), {{"r", {{1, 1, 2, 3}, {0, 1, 2, 3, 4, 5}}}}, {"out"});
    ASSERT_TRUE(out.count("out"));
    EXPECT_EQ(out.at("out").dims, (std::vector<std::int64_t>{1, 1, 2, 3}));
    // The inputs are not negative, so the last relu changes nothing and each value is simply
    // doubled.
    EXPECT_EQ(out.at("out").values, (std::vector<float>{0, 2, 4, 6, 8, 10}));
}

// The reachability cases follow the two branches. Cutting at m leaves tail open, since it goes
// back through g and r to x without passing m. With both m and r cut, the walk back from head
// stops at m and never needs r. The gather g has no recorded shape and cannot be converted to find
// one, so its shape has to be given.
TEST(GraphModelCut, CutsThatCannotBeMadeAreRefusedNamingTheTensor) {
    const GraphModelBuilder m = twoBranches();
    const struct {
        const char* inputs;
        const char* outputs;
        const char* message;
    } cases[] = {
        {"nope", "head", "branches.json: the graph has no tensor 'nope'"},
        {"r", "nope", "the graph has no tensor 'nope'"},
        {"m", "head,tail", "the output 'tail' needs 'x', which no cut input feeds"},
        {"m,r", "head", "the cut input 'r' feeds none of the outputs"},
        {"g", "tail", "the shape of the cut input 'g' cannot be inferred (give it as g=NxHxWxC)"},
        {"r=1x2x2", "head", "the cut input 'r' has the shape '1x2x2', not four positive extents NxHxWxC"},
        {"r=1x0x2x1", "head", "not four positive extents"},
        {"r:1", "head", "the tensor 'r:1' is not a node's first output"},
        {"r,r", "head", "the cut input 'r' is named twice"},
        {"r", "head,", "a cut output has no name"},
        {"", "", "a cut names no outputs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.inputs) + " -> " + c.outputs);
        try {
            readCut(m, c.inputs, c.outputs);
            ADD_FAILURE() << "accepted";
        } catch (const UserVisibleException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Covers the shapes and values written under the caller's keys, then the requests that must be
// refused.
TEST(GraphModelConstants, NamedConstantsAreWrittenWithTheirShapesAndExactValues) {
    GraphModelBuilder m = twoBranches();
    // Half precision cannot hold 1/3, and -7.25e-6 falls in its subnormal range, where steps are
    // 2^-24; only 0.09375 is kept exactly. The expected values therefore go through the same
    // conversion to half and back, after which the floats must match exactly, even through the
    // JSON text.
    m.floats("third", {1, 3}, {1.0f / 3, 0.09375f, -7.25e-6f}, "float16");
    m.floats("nan", {2}, {1, std::numeric_limits<float>::quiet_NaN()});
    m.floats("inf", {1}, {-std::numeric_limits<float>::infinity()});
    // Only the constants are read: the graph around them holds refused operations.
    const tensorflow::GraphDef graph = readCut(m, "", "indices,third,two,w,m,nan,inf");
    const auto json =
        nlohmann::json::parse(GraphModel::ConstantsJson(graph, {{"grid", "indices"}, {"scale", "third"}}, "b.json"));
    EXPECT_EQ(json["grid"]["shape"], nlohmann::json({2}));
    EXPECT_EQ(json["grid"]["values"], nlohmann::json({1, 0}));
    EXPECT_EQ(json["scale"]["shape"], nlohmann::json({1, 3}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(json["scale"]["values"][static_cast<std::size_t>(i)].get<float>(),
                  Blob::HalfToFloat(Blob::FloatToHalf(
                      std::vector<float>{1.0f / 3, 0.09375f, -7.25e-6f}[static_cast<std::size_t>(i)])));
    // Each entry pairs a list of key and node names with the expected message. In the duplicate
    // key case both constants exist, so only the repeated key can be the reason for refusal; in
    // the NaN case a finite value comes first, which makes the reported index 1.
    for (const auto& [pairs, message] :
         std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>>{
             {{{"a", "nope"}}, "b.json: the graph has no node 'nope'"},
             {{{"a", "m"}}, "node 'm' is a Mul, not a constant"},
             {{{"a", "two"}, {"a", "w"}}, "the key 'a' is given twice"},
             // JSON cannot hold them: never written as null.
             {{{"a", "nan"}}, "b.json: constant 'nan' holds NaN at index 1, which JSON cannot hold"},
             {{{"a", "inf"}}, "b.json: constant 'inf' holds an infinity at index 0"}}) {
        try {
            GraphModel::ConstantsJson(graph, pairs, "b.json");
            ADD_FAILURE() << message;
        } catch (const UserVisibleException& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}
