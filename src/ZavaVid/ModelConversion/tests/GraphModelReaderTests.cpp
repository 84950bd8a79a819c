/*
 * Checks the path from a TensorFlow.js graph model to computed values: a builder supplies the JSON
 * and its weight shard, GraphModel::Read turns them into a GraphDef, toEngine converts that into
 * the engine's serialized network, and runEngine produces numbers to compare with ones worked out
 * by hand. SmallModel is the shared fixture: one test runs it, others damage its JSON, its shard
 * or the files it is written to. Offsets and weight indexes in those damage tests follow from the
 * order in which SmallModel adds its weights. TensorFlow data is NHWC while the harness takes
 * NCHW, which explains the index arithmetic around runEngine.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "GraphModelBuilder.h"
#include "OnnxHarness.h"
#include "TensorFlowGraphBuilder.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "tensorflow/graph.pb.h"
#include "testing/base/TempFolder.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;
using namespace ZavaVidConversionTest;
using Json = nlohmann::json;

namespace {

// NHWC tensors of one image.
struct Image {
    // Height, width and channels; v must hold h * w * c floats, because at() does no range check.
    int h, w, c;
    std::vector<float> v;
    // Channels vary fastest, then x, then y: in a 4x4x2 image at(1, 2, 1) is element (1 * 4 + 2) *
    // 2 + 1 = 13.
    float& at(int y, int x, int k) { return v[static_cast<std::size_t>((y * w + x) * c + k)]; }
    float at(int y, int x, int k) const { return v[static_cast<std::size_t>((y * w + x) * c + k)]; }
};

// Stride-1 convolution of an HWIO filter (depthwise: HWC1), SAME or VALID.
Image convolve(const Image& in, const std::vector<float>& f, int k, int outC, bool same, bool depthwise) {
    // SAME puts (k - 1) / 2 zeros on both sides, which keeps the size at stride 1 for an odd k: k
    // = 3 gives 1 and k = 1 gives 0. An even k would need unequal sides, which this reference does
    // not model. VALID shrinks the sides instead, so 6 with k = 3 becomes 4.
    const int pad = same ? (k - 1) / 2 : 0;
    const int oh = same ? in.h : in.h - k + 1, ow = same ? in.w : in.w - k + 1;
    Image out{oh, ow, outC, std::vector<float>(static_cast<std::size_t>(oh * ow * outC))};
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int o = 0; o < outC; ++o) {
                // Summed in double so that the reference adds little rounding of its own; the
                // result is narrowed once at the end.
                double s = 0;
                for (int dy = 0; dy < k; ++dy)
                    for (int dx = 0; dx < k; ++dx) {
                        const int sy = y + dy - pad, sx = x + dx - pad;
                        // Leaving out a sample beyond the border equals reading a zero there, so
                        // the padding needs no enlarged copy of the input.
                        if (sy < 0 || sx < 0 || sy >= in.h || sx >= in.w)
                            continue;
                        // Depthwise output o reads input channel o alone, so outC must equal in.c.
                        // The full filter has the output channel varying fastest: with k = 3, in.c
                        // = 2 and outC = 3 the weight for dy = 1, dx = 0, i = 1, o = 2 is element
                        // ((1 * 3 + 0) * 2 + 1) * 3 + 2 = 23.
                        if (depthwise)
                            s += in.at(sy, sx, o) * f[static_cast<std::size_t>((dy * k + dx) * in.c + o)];
                        else
                            for (int i = 0; i < in.c; ++i)
                                s += in.at(sy, sx, i) *
                                     f[static_cast<std::size_t>(((dy * k + dx) * in.c + i) * outC + o)];
                    }
                out.at(y, x, o) = static_cast<float>(s);
            }
    return out;
}

// Repeatable test values from -1 to about 0.91, in steps of 1 / 11.5: the remainder lies in 0..22.
// For i = 0 and seed = 1 it is 11, giving 11 / 11.5 - 1 = -0.043. Different seeds shift the
// sequence, so tensors mixed up with one another would change the result.
std::vector<float> seeded(std::size_t n, unsigned seed) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(((i * 37 + seed * 11) % 23)) / 11.5f - 1.0f;
    return v;
}

// Rounds a value the way a trip through 16-bit storage does, so that expected() loses the same
// precision as the engine's weights.
float half(float v) { return Blob::HalfToFloat(Blob::FloatToHalf(v)); }

// x (1x4x4x2) -> conv 3x3 SAME, bias, relu (float16 weights, uint8 bias)
//   -> conv 1x1 VALID, bias, per-channel prelu -> 2 zero channels padded
//   -> depthwise 3x3 SAME, bias, relu6 -> reshape [1, 16, 5] -> "out".
struct SmallModel {
    // Filters are laid out as height, width, inputs, outputs: w1 takes 2 channels to 3. The
    // initial values stay available to expected(), which computes from these vectors and not from
    // the built model.
    std::vector<float> w1 = seeded(3 * 3 * 2 * 3, 1), b1 = {0.5f, -0.25f, 0.0f};
    std::vector<float> w2 = seeded(3 * 3, 2), b2 = seeded(3, 3), alpha = {0.1f, 0.2f, -0.3f};
    std::vector<float> dw = seeded(3 * 3 * 5, 4), b3 = seeded(5, 5);
    GraphModelBuilder model;
    // The uint8 codes of the bias, as the reader gives them back.
    std::vector<float> b1Decoded;

    SmallModel() {
        // Has to happen before w1 is handed to the builder below; otherwise the model and
        // expected() would work with different filters.
        for (float& v : w1)
            v *= 0.5f;
        model.placeholder("x", {-1, 4, 4, 2});
        // The order of these calls fixes the shard's layout. In bytes: w1 54 * 2 = 108, b1 3, w2
        // 36, b2 12, alpha 12, paddings 32, dw 180, b3 20, shape 12, together 415. So 'shape'
        // starts at 403, the offset that the short shard case expects, and w1 and w2 are weights 0
        // and 2 of the manifest.
        model.floats("w1", {3, 3, 2, 3}, w1, "float16");
        model.floats("b1", {3}, b1, "uint8");
        model.floats("w2", {1, 1, 3, 3}, w2);
        model.floats("b2", {3}, b2);
        model.floats("alpha", {1, 1, 3}, alpha);
        // One row of (before, after) for N, H, W and C. The last row, (0, 2), appends two channels
        // to c2's three, which gives the five that dw and the final shape count on.
        model.integers("paddings", {4, 2}, {0, 0, 0, 0, 0, 0, 0, 2});
        model.floats("dw", {3, 3, 5, 1}, dw);
        model.floats("b3", {5}, b3);
        model.integers("shape", {3}, {1, 16, 5});
        // Attributes common to the three convolutions; a, b and d are copies, so what one adds
        // does not reach the others.
        const Json conv = {{"strides", GraphModelBuilder::ints({1, 1, 1, 1})},
                           {"dilations", GraphModelBuilder::ints({1, 1, 1, 1})},
                           {"data_format", GraphModelBuilder::text("NHWC")},
                           {"T", {{"type", "DT_FLOAT"}}}};
        Json a = conv;
        a["padding"] = GraphModelBuilder::text("SAME");
        a["fused_ops"] = {{"list", {{"s", {GraphModelBuilder::base64("BiasAdd"), GraphModelBuilder::base64("Relu")}}}}};
        // Counts the inputs that follow the tensor and its filter: here the bias alone. c2 has 2,
        // as its prelu slopes come in as a further input.
        a["num_args"] = {{"i", "1"}};
        model.node("_FusedConv2D", "c1", {"x", "w1", "b1"}, a);
        Json b = conv;
        b["padding"] = GraphModelBuilder::text("VALID");
        b["fused_ops"] = {
            {"list", {{"s", {GraphModelBuilder::base64("BiasAdd"), GraphModelBuilder::base64("Prelu")}}}}};
        b["num_args"] = {{"i", "2"}};
        model.node("_FusedConv2D", "c2", {"c1", "w2", "b2", "alpha"}, b);
        // The "^" marks a control input, which orders execution and carries no data. The reader
        // has to drop it, or the padding would seem to have a third operand.
        model.node("Pad", "p", {"c2", "paddings", "^c1"}, {{"T", {{"type", "DT_FLOAT"}}}});
        Json d = conv;
        d["padding"] = GraphModelBuilder::text("SAME");
        d["fused_ops"] = {
            {"list", {{"s", {GraphModelBuilder::base64("BiasAdd"), GraphModelBuilder::base64("Relu6")}}}}};
        d["num_args"] = {{"i", "1"}};
        model.node("FusedDepthwiseConv2dNative", "d", {"p", "dw", "b3"}, d);
        model.node("Reshape", "r", {"d", "shape"});
        model.node("Identity", "Identity", {"r"});
        model.output("out", "Identity");
        // Repeats the 8-bit coding of b1: the range -0.25..0.5 is split into 255 steps of about
        // 0.00294. So 0.5 becomes code 255, -0.25 code 0 and 0.0 code 85, and decoding gives code
        // * scale + lo.
        const float lo = *std::min_element(b1.begin(), b1.end()), hi = *std::max_element(b1.begin(), b1.end());
        for (float v : b1) {
            // A bias of equal values would make the scale zero and the division below meaningless,
            // so b1 must keep at least two different values.
            const float scale = (hi - lo) / 255.0f;
            b1Decoded.push_back(static_cast<float>(std::lround((v - lo) / scale) * double{scale} + lo));
        }
    }

    // The engine's network format stores filters and biases as halves; the
    // prelu slopes stay 32-bit.
    std::vector<float> expected(const Image& x) const {
        // Takes its vector by value, so the fixture's own weights stay at full precision.
        const auto halves = [](std::vector<float> v) {
            for (float& f : v)
                f = half(f);
            return v;
        };
        // b1 loses precision twice, first to its uint8 codes and then to a half, so the decoded
        // values are the ones rounded here. alpha is left out on purpose, as the slopes stay
        // 32-bit.
        const std::vector<float> w1h = halves(w1), b1h = halves(b1Decoded), w2h = halves(w2), b2h = halves(b2),
                                 dwh = halves(dw), b3h = halves(b3);
        Image a = convolve(x, w1h, 3, 3, true, false);
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 3; ++k)
                a.v[static_cast<std::size_t>(i * 3 + k)] =
                    std::max(0.0f, a.v[static_cast<std::size_t>(i * 3 + k)] + b1h[static_cast<std::size_t>(k)]);
        Image b = convolve(a, w2h, 1, 3, false, false);
        // 4 * 4 * 5 = 80 zeros. The loop below fills channels 0 to 2 at i * 5 + k from b's i * 3 +
        // k, and channels 3 and 4 keep the zeros that the Pad node would add.
        Image p{4, 4, 5, std::vector<float>(80, 0.0f)};
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 3; ++k) {
                // The bias goes in before the sign is tested, since the slope applies to the
                // biased sum. With alpha = -0.3 in channel 2, a sum of -1 becomes 0.3.
                const float s = b.v[static_cast<std::size_t>(i * 3 + k)] + b2h[static_cast<std::size_t>(k)];
                p.v[static_cast<std::size_t>(i * 5 + k)] = s < 0 ? alpha[static_cast<std::size_t>(k)] * s : s;
            }
        // The two padded channels are zero, so their outputs are just the clamped bias: b3[3] is
        // about -0.57 and gives 0, b3[4] is about 0.65 and stays. An error in the padding or in
        // the order of bias and relu6 shows there first.
        Image d = convolve(p, dwh, 3, 5, true, true);
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 5; ++k)
                d.v[static_cast<std::size_t>(i * 5 + k)] =
                    std::clamp(d.v[static_cast<std::size_t>(i * 5 + k)] + b3h[static_cast<std::size_t>(k)], 0.0f, 6.0f);
        return d.v;
    }
};

// Goes through the same stream interface as a stored TensorFlow model. Exceptions from the
// conversion pass through, which the refusal tests rely on, and the cast to a reference throws
// std::bad_cast if the converter returned another kind of network.
std::string toEngine(const tensorflow::GraphDef& graph) {
    std::istringstream stream(graph.SerializeAsString());
    ModelConverter converter(Backend::TensorFlow, Backend::DarIDO);
    const auto network = converter.Convert(stream, {}, {});
    return dynamic_cast<Network::Darido&>(*network).GetSerializedNetParameter();
}

}  // namespace

TEST(GraphModelReader, FusedOperationsQuantisedWeightsAndChannelPaddingRunAsTheirMeaning) {
    SmallModel m;
    // The last argument is just the name that error messages begin with; no file of that name is
    // opened.
    const tensorflow::GraphDef graph = GraphModel::Read(m.model.json(), m.model.shards(), "small.json");
    // The output carries the signature's name; the identity and the control
    // input are gone; producers come before their readers, split parts too.
    bool hasOut = false;
    std::set<std::string> seen;
    for (const auto& node : graph.node()) {
        EXPECT_NE(node.op(), "Identity");
        hasOut = hasOut || (node.name() == "out" && node.op() == "Reshape");
        for (const auto& input : node.input()) {
            EXPECT_NE(input.front(), '^') << node.name();
            // The whole input string has to equal the name of an earlier node. This checks the
            // order of the graph and also that no input still carries a form that names no node.
            EXPECT_TRUE(seen.count(input)) << node.name() << " reads " << input << " before it is made";
        }
        seen.insert(node.name());
    }
    EXPECT_TRUE(hasOut);

    Image x{4, 4, 2, seeded(32, 9)};
    // The engine's harness takes NCHW.
    std::vector<float> nchw(32);
    // Pixel i of channel k moves from i * 2 + k to k * 16 + i: the second channel of pixel 0 goes
    // from element 1 to element 16.
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 2; ++k)
            nchw[static_cast<std::size_t>(k * 16 + i)] = x.v[static_cast<std::size_t>(i * 2 + k)];
    const auto out = runEngine(toEngine(graph), {{"x", {{1, 2, 4, 4}, nchw}}}, {"out"});
    ASSERT_TRUE(out.count("out"));
    const NchwTensor& got = out.at("out");
    const std::vector<float> want = m.expected(x);
    // Fatal on purpose: the loops below index both vectors up to 79.
    ASSERT_EQ(got.values.size(), want.size());
    // [1, 16, 5] as NCHW (1, 5, 1, 16): element (p, k) of the row-major result at k * 16 + p.
    for (int p = 0; p < 16; ++p)
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(got.values[static_cast<std::size_t>(k * 16 + p)], want[static_cast<std::size_t>(p * 5 + k)],
                        1e-4f)
                << "position " << p << " channel " << k;
}

TEST(GraphModelReader, AnOutputBehindTwoIdentitiesKeepsItsNodes) {
    GraphModelBuilder m;
    m.placeholder("x", {1, 2, 2, 1});
    m.integers("shape", {2}, {1, 4});
    m.node("Reshape", "r", {"x", "shape"});
    m.node("Identity", "inner", {"r"});
    m.node("Identity", "Identity", {"inner"});
    m.output("Identity:0", "Identity");
    const tensorflow::GraphDef graph = GraphModel::Read(m.json(), m.shards(), "chain.json");
    std::map<std::string, int> names;
    for (const auto& node : graph.node())
        ++names[node.name()];
    // operator[] creates a missing entry as 0, so a lost node fails the comparison just as a
    // doubled one does.
    EXPECT_EQ(names["Identity"], 1);
    EXPECT_EQ(names["r"], 1);
    // The tensor has one channel, so NHWC and NCHW hold the values in the same order and no
    // reordering is needed.
    const auto out = runEngine(toEngine(graph), {{"x", {{1, 1, 2, 2}, {1, 2, 3, 4}}}}, {"r"});
    ASSERT_TRUE(out.count("r"));
    EXPECT_EQ(out.at("r").values, (std::vector<float>{1, 2, 3, 4}));
}

// Two products with a bias each from one vector, behind identities the
// signature names by themselves (as the hand landmark models have them): each
// output keeps its own name and values, also where a name ends another's start.
TEST(GraphModelReader, OutputsBehindProductsWithABiasKeepTheirNames) {
    GraphModelBuilder m;
    m.placeholder("pixel", {1, 1, 1, 2});
    m.integers("flat", {2}, {1, 2});
    m.node("Reshape", "x", {"pixel", "flat"});
    m.floats("w", {2, 3}, {1, 2, 3, 4, 5, 6});
    m.floats("b", {3}, {0.5f, -1, 2});
    m.floats("v", {2, 3}, {-1, 0, 1, 2, 3, 4});
    m.floats("c", {3}, {1, 1, 1});
    m.floats("f", {2, 1}, {1, -1});
    m.floats("g", {1}, {0});
    // Shared by the three products. Neither operand is transposed, so a row vector of 2 times a
    // 2x3 matrix gives 3 values, and the one extra input is the bias.
    const Json product = {{"fused_ops", {{"list", {{"s", {GraphModelBuilder::base64("BiasAdd")}}}}}},
                          {"num_args", {{"i", "1"}}},
                          {"transpose_a", {{"b", false}}},
                          {"transpose_b", {{"b", false}}},
                          {"T", {{"type", "DT_FLOAT"}}}};
    m.node("_FusedMatMul", "Identity_dense/BiasAdd", {"x", "w", "b"}, product);
    m.node("_FusedMatMul", "Identity_3_dense/BiasAdd", {"x", "v", "c"}, product);
    m.node("_FusedMatMul", "flag/BiasAdd", {"x", "f", "g"}, product);
    m.node("Identity", "Identity", {"Identity_dense/BiasAdd"});
    m.node("Identity", "Identity_3", {"Identity_3_dense/BiasAdd"});
    m.node("Sigmoid", "Identity_1", {"flag/BiasAdd"});
    m.output("Identity:0", "Identity");
    m.output("Identity_3:0", "Identity_3");
    m.output("Identity_1:0", "Identity_1");
    const tensorflow::GraphDef graph = GraphModel::Read(m.json(), m.shards(), "products.json");
    std::istringstream stream(graph.SerializeAsString());
    ModelConverter converter(Backend::TensorFlow, Backend::DarIDO);
    const auto network = converter.Convert(stream, {}, {});
    std::set<std::string> outputs;
    for (const auto& o : network->m_outputs)
        outputs.insert(o.name);
    // The converted network itself must list exactly these names; the run below then shows that
    // they belong to the right values. "Identity" is also the beginning of the other names, so
    // matching by prefix would mix them up.
    EXPECT_EQ(outputs, (std::set<std::string>{"Identity", "Identity_1", "Identity_3"}));
    const auto out = runEngine(dynamic_cast<Network::Darido&>(*network).GetSerializedNetParameter(),
                               {{"pixel", {{1, 2, 1, 1}, {1, 2}}}}, {"Identity", "Identity_3", "Identity_1"});
    ASSERT_TRUE(out.count("Identity") && out.count("Identity_3") && out.count("Identity_1"));
    // With x = (1, 2): 1 * 1 + 2 * 4 + 0.5 = 9.5, 1 * 2 + 2 * 5 - 1 = 11 and 1 * 3 + 2 * 6 + 2 =
    // 17.
    EXPECT_EQ(out.at("Identity").values, (std::vector<float>{9.5f, 11, 17}));
    EXPECT_EQ(out.at("Identity_3").values, (std::vector<float>{4, 7, 10}));
    // The flag product is 1 * 1 + 2 * -1 + 0 = -1, and its sigmoid is 1 / (1 + e), about 0.269.
    // The tolerance leaves room for the engine's own exponential.
    EXPECT_NEAR(out.at("Identity_1").values.at(0), 1.0f / (1.0f + std::exp(1.0f)), 1e-3f);
}

// A sum of three (AddN), constants before the tensor they shape, and an
// average over the whole picture, which stays one at another picture size.
TEST(GraphModelReader, SumsConstantsFirstAndWholePictureAveragesRunAsTheirMeaning) {
    GraphModelBuilder m;
    m.placeholder("x", {1, 2, 2, 2});
    m.floats("c", {2}, {10, 20});
    m.floats("k", {2}, {2, 3});
    // The same tensor three times, so the sum is 3x and an operand that got lost would show as 2x.
    m.node("AddN", "s", {"x", "x", "x"}, {{"N", {{"i", "3"}}}, {"T", {{"type", "DT_FLOAT"}}}});
    m.node("AddV2", "t", {"c", "s"});
    m.node("Mul", "u", {"k", "t"});
    m.node("AvgPool", "p", {"u"},
           {{"ksize", GraphModelBuilder::ints({1, 2, 2, 1})},
            {"strides", GraphModelBuilder::ints({1, 2, 2, 1})},
            {"padding", GraphModelBuilder::text("VALID")},
            {"data_format", GraphModelBuilder::text("NHWC")}});
    m.node("Identity", "Identity", {"p"});
    m.output("Identity:0", "Identity");
    const std::string engine = toEngine(GraphModel::Read(m.json(), m.shards(), "sums.json"));
    // Pixels (1, 2), (3, 4), (5, 6), (7, 8): u = (3x + c) * k per channel.
    const auto out = runEngine(engine, {{"x", {{1, 2, 2, 2}, {1, 3, 5, 7, 2, 4, 6, 8}}}}, {"u", "Identity"});
    ASSERT_TRUE(out.count("u") && out.count("Identity"));
    // First channel, first pixel: (3 * 1 + 10) * 2 = 26. Second channel, first pixel: (3 * 2 + 20)
    // * 3 = 78. The results are small whole numbers, so exact comparison is fine.
    EXPECT_EQ(out.at("u").values, (std::vector<float>{26, 38, 50, 62, 78, 96, 114, 132}));
    // Averages of the four values above: 176 / 4 = 44 and 420 / 4 = 105.
    EXPECT_EQ(out.at("Identity").values, (std::vector<float>{44, 105}));
    // A 4x4 picture for a model declared at 2x2, with the first channel all 1 and the second all
    // 2. A pool kept at 2x2 would give four positions; one global average gives (3 + 10) * 2 = 26
    // and (6 + 20) * 3 = 78.
    std::vector<float> wide(32, 1.0f);
    std::fill(wide.begin() + 16, wide.end(), 2.0f);
    const auto big = runEngine(engine, {{"x", {{1, 2, 4, 4}, wide}}}, {"Identity"});
    ASSERT_TRUE(big.count("Identity"));
    EXPECT_EQ(big.at("Identity").dims, (std::vector<std::int64_t>{1, 2, 1, 1}));
    EXPECT_EQ(big.at("Identity").values, (std::vector<float>{26, 78}));
}

TEST(GraphModelReader, BadModelsAreRefusedNamingWhatIsWrong) {
    // Each row damages a fresh SmallModel in one way and gives a part of the message expected.
    // spoil gets the JSON and the shard bytes, so a row can break either one.
    const struct {
        const char* what;
        std::function<void(Json&, std::string&)> spoil;
        const char* message;
    } cases[] = {
        {"not JSON", [](Json& j, std::string&) { j = "{"; }, "small.json: not a JSON document"},
        {"no topology", [](Json& j, std::string&) { j.erase("modelTopology"); }, "no modelTopology"},
        {"short shard", [](Json&, std::string& s) { s.resize(s.size() - 1); },
         "weight 'shape' needs 12 bytes at offset 403"},
        {"long shard", [](Json&, std::string& s) { s += "xyz"; }, "but the manifest's weights take"},
        {"unknown dtype", [](Json& j, std::string&) { j["weightsManifest"][0]["weights"][0]["dtype"] = "string"; },
         "weight 'w1' has the unsupported dtype 'string'"},
        {"unknown quantization",
         [](Json& j, std::string&) { j["weightsManifest"][0]["weights"][0]["quantization"]["dtype"] = "int4"; },
         "unsupported quantization dtype 'int4'"},
        {"negative dimension", [](Json& j, std::string&) { j["weightsManifest"][0]["weights"][2]["shape"][0] = -3; },
         "weight 'w2' has a dimension that is not a non-negative integer"},
        {"huge weight",
         [](Json& j, std::string&) {
             // 2^48 elements: the limit must be applied to the element count before a byte size is
             // worked out or memory is asked for.
             j["weightsManifest"][0]["weights"][2]["shape"] = {65536, 65536, 65536};
         },
         "weight 'w2' has more than"},
        {"climbing shard path", [](Json& j, std::string&) { j["weightsManifest"][0]["paths"][0] = "../w.bin"; },
         "the shard path '../w.bin' is not a relative path"},
        {"shard path climbing in its middle",
         [](Json& j, std::string&) { j["weightsManifest"][0]["paths"][0] = "sub/../../w.bin"; },
         "the shard path 'sub/../../w.bin' is not a relative path"},
        {"absolute shard path", [](Json& j, std::string&) { j["weightsManifest"][0]["paths"][0] = "/etc/passwd"; },
         "the shard path '/etc/passwd' is not a relative path"},
        {"missing shard", [](Json& j, std::string&) { j["weightsManifest"][0]["paths"][0] = "other.bin"; },
         "no shard other.bin"},
        {"unsupported op", [](Json& j, std::string&) { j["modelTopology"]["node"].back()["op"] = "Softplus"; },
         "node 'Identity' has the operation 'Softplus', which the conversion does not support"},
        {"dangling input", [](Json& j, std::string&) { j["modelTopology"]["node"].back()["input"][0] = "nope"; },
         "node 'Identity' reads 'nope', which is not a node of the graph"},
        {"weightless constant",
         [](Json& j, std::string&) {
             // Neither an attribute with a value nor a weight in the manifest goes by this name,
             // so there is nothing to fill the constant from.
             j["modelTopology"]["node"].push_back({{"name", "k"}, {"op", "Const"}});
         },
         "constant 'k' has no values"},
        {"inline constant broadcast past the weight limit",
         [](Json& j, std::string&) {
             // One stored value (1.0) for 2^29 elements.
             const Json tensor = {{"dtype", "DT_FLOAT"},
                                  {"tensorShape", {{"dim", {{{"size", "536870912"}}}}}},
                                  {"floatVal", {1.0}},
                                  {"tensorContent", "AACAPw=="}};
             // 536870912 is twice the limit of 268435456. The text stays tiny because one stored
             // value stands for the whole tensor, so the size of the JSON says nothing about the
             // memory needed.
             j["modelTopology"]["node"].push_back(
                 {{"name", "big"},
                  {"op", "Const"},
                  {"attr", {{"dtype", {{"type", "DT_FLOAT"}}}, {"value", {{"tensor", tensor}}}}}});
         },
         "constant 'big' stands for more than 268435456 values"},
        {"twice named",
         [](Json& j, std::string&) { j["modelTopology"]["node"].push_back(j["modelTopology"]["node"][0]); },
         "node 'x' is defined twice"},
        {"fused batch normalisation",
         [](Json& j, std::string&) {
             for (auto& n : j["modelTopology"]["node"])
                 if (n["name"] == "c1")
                     n["attr"]["fused_ops"]["list"]["s"][0] = GraphModelBuilder::base64("FusedBatchNorm");
         },
         "node 'c1' (_FusedConv2D) fuses 'FusedBatchNorm'"},
        {"prelu without slopes",
         [](Json& j, std::string&) {
             // Removes alpha, the fourth input. What remains beyond the tensor and the filter is
             // b2, one extra input against a num_args of 2.
             for (auto& n : j["modelTopology"]["node"])
                 if (n["name"] == "c2")
                     n["input"].erase(3);
         },
         "node 'c2' (_FusedConv2D) has 1 extra inputs but num_args 2"},
        {"not a GraphDef", [](Json& j, std::string&) { j["modelTopology"]["node"] = 7; }, "is not a GraphDef"},
    };
    // Fixture, JSON and shard are made anew for each row, so damage does not carry over to the
    // next one.
    for (const auto& c : cases) {
        SmallModel m;
        Json model = m.model.model();
        std::string shard = m.model.shard;
        c.spoil(model, shard);
        // The "not JSON" row replaces the document by a string, which must reach the reader as raw
        // text; dump() would put quotes around it and make it valid JSON.
        const std::string text = model.is_string() ? model.get<std::string>() : model.dump();
        const std::string message = messageOf([&] {
            GraphModel::Read(
                text,
                [&](const std::string& path) {
                    // Serves one name and throws for others. The rows with climbing or absolute
                    // paths expect the reader's own message, so those paths must be refused before
                    // this function is called with them.
                    if (path != "group1-shard1of1.bin")
                        throw UserVisibleException("no shard " + path);
                    return shard;
                },
                "small.json");
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
    // Nesting past the limit is refused before anything walks it.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    // The shard loader is null, so the refusal has to come before a weight is asked for. The
    // brackets are balanced, which leaves the depth as the fault to report.
    EXPECT_NE(messageOf([&] { GraphModel::Read(deep, nullptr, "deep.json"); }).find("nested deeper than 64"),
              std::string::npos);
}

// The bytes of int32 codes are never read as a float filter.
TEST(GraphModelReader, AnIntegerConstantIsRefusedAsAFilter) {
    GraphModelBuilder m;
    m.placeholder("x", {1, 2, 2, 1});
    // Two int32 values take 8 bytes, just as two floats of this shape would, so a check of sizes
    // could not tell them apart; the dtype has to be looked at.
    m.integers("w", {1, 1, 1, 2}, {1065353216, 3});  // the first: 1.0f's bits
    m.node("Conv2D", "c", {"x", "w"},
           {{"strides", GraphModelBuilder::ints({1, 1, 1, 1})},
            {"padding", GraphModelBuilder::text("VALID")},
            {"data_format", GraphModelBuilder::text("NHWC")},
            {"T", {{"type", "DT_FLOAT"}}}});
    m.node("Identity", "Identity", {"c"});
    m.output("Identity:0", "Identity");
    // Reading and converting both run inside the call, so the test does not depend on which of the
    // two refuses.
    const std::string message = messageOf([&] { toEngine(GraphModel::Read(m.json(), m.shards(), "int.json")); });
    EXPECT_NE(message.find("TensorFlow constant 'w' holds int32 values where float32 ones are needed"),
              std::string::npos)
        << message;
}

// A layer whose output the engine could not hold is refused while converting,
// naming it, so no network is written that then fails to load: through its sides
// (a resize, a padding) or through its channels (a 1x1 convolution from 1 to 70,000
// channels on a 64x64 input, 1.15 GB of floats).
TEST(GraphModelReader, AnOversizedLayerIsRefusedNamingTheNode) {
    // The first resize asks for 65536 * 65536 floats, or 2^34 bytes; its element count alone,
    // 2^32, would wrap to 0 in 32 bits. The padding makes sides of 2 + 200000. Empty values select
    // the convolution, which grows through its channels.
    const struct {
        const char* op;
        std::vector<int> values;
        std::vector<int> shape;
    } cases[] = {
        {"ResizeBilinear", {65536, 65536}, {2}},
        {"ResizeNearestNeighbor", {40000, 40000}, {2}},
        {"Pad", {0, 0, 100000, 100000, 100000, 100000, 0, 0}, {4, 2}},
        {"Conv2D", {}, {1, 1, 1, 70000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        GraphModelBuilder m;
        if (c.values.empty()) {
            m.placeholder("x", {1, 64, 64, 1});
            m.floats("w", c.shape, std::vector<float>(70000, 0.5f));
            m.node(c.op, "grow", {"x", "w"},
                   {{"strides", GraphModelBuilder::ints({1, 1, 1, 1})},
                    {"padding", GraphModelBuilder::text("VALID")},
                    {"data_format", GraphModelBuilder::text("NHWC")},
                    {"T", {{"type", "DT_FLOAT"}}}});
        } else {
            m.placeholder("x", {1, 2, 2, 1});
            m.integers("size", c.shape, c.values);
            m.node(c.op, "grow", {"x", "size"});
        }
        // The Relu's output would be just as large, so the check below on the name 'grow' shows
        // that the first oversized node is the one reported.
        m.node("Relu", "out", {"grow"});
        m.node("Identity", "Identity", {"out"});
        m.output("Identity:0", "Identity");
        const std::string message = messageOf([&] { toEngine(GraphModel::Read(m.json(), m.shards(), "big.json")); });
        EXPECT_NE(message.find("TensorFlow model node 'grow' (" + std::string(c.op) + ") gives a"), std::string::npos)
            << message;
        EXPECT_NE(message.find("more than the engine's 1073741824 bytes"), std::string::npos) << message;
    }
}

// What a model's folder can hold under a shard's name: each refused unread,
// naming the shard and why; a link that stays inside the folder is read.
TEST(GraphModelReader, ShardsThatAreNoFileOfTheFolderAreRefusedUnread) {
    // Outlives the loop, because the link out of the folder needs an existing target that holds a
    // valid shard: the refusal then rests on where the file lies and not on its content.
    QuorTesting::TempFolder outside;
    SmallModel m;
    const std::string elsewhere = outside.write("elsewhere.bin", m.model.shard);
    const struct {
        const char* what;
        // An ASSERT inside these functions leaves just the function, not the test, so the checks
        // of that row still run after a failed set-up.
        std::function<void(const std::string& shard)> make;
        std::string message;  // empty: read
    } cases[] = {
        {"a FIFO", [](const std::string& shard) { ASSERT_EQ(::mkfifo(shard.c_str(), 0600), 0); }, "is a FIFO"},
        {"a link to /dev/zero", [](const std::string& shard) { ASSERT_EQ(::symlink("/dev/zero", shard.c_str()), 0); },
         "leads to /dev/zero, outside the model's folder"},
        {"a link out of the folder",
         [&](const std::string& shard) { ASSERT_EQ(::symlink(elsewhere.c_str(), shard.c_str()), 0); },
         "leads to " + elsewhere + ", outside the model's folder"},
        {"a link inside the folder",
         [&](const std::string& shard) {
             // The temporary stream is closed at the end of the statement, so the bytes are on
             // disk before the link is made and read.
             std::ofstream(shard + ".real", std::ios::binary) << m.model.shard;
             ASSERT_EQ(::symlink((shard + ".real").c_str(), shard.c_str()), 0);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QuorTesting::TempFolder folder;
        const std::string json = folder.write("model.json", m.model.json());
        // The name must be the one in the model's manifest. Opening a FIFO for reading waits for a
        // writer and /dev/zero has no end, so a reader that opened them would hang here instead of
        // failing.
        c.make(folder.file("group1-shard1of1.bin"));
        const std::string message = messageOf([&] { GraphModel::ReadFile(json); });
        if (c.message.empty()) {
            EXPECT_EQ(message, "no exception");
        } else {
            EXPECT_NE(message.find(json + ": "), std::string::npos) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

TEST(GraphModelReader, AFileWithoutItsShardNamesTheShard) {
    QuorTesting::TempFolder folder;
    SmallModel m;
    const std::string json = folder.write("face/model.json", m.model.json());
    const std::string message = messageOf([&] { GraphModel::ReadFile(json); });
    // The shard is looked for beside model.json, in "face", and not in the working directory.
    EXPECT_NE(message.find(json + ": cannot read the weight shard " + folder.path() + "/face/group1-shard1of1.bin"),
              std::string::npos)
        << message;
    // The same call succeeds once the shard is there, which shows that the missing file was the
    // whole reason for the refusal above.
    folder.write("face/group1-shard1of1.bin", m.model.shard);
    EXPECT_GT(GraphModel::ReadFile(json).node_size(), 10);
    // A missing model gives a different message from a missing shard, so a user can tell which
    // file to supply.
    EXPECT_NE(messageOf([&] { GraphModel::ReadFile(folder.file("none.json")); }).find("Cannot read the graph model"),
              std::string::npos);
}
