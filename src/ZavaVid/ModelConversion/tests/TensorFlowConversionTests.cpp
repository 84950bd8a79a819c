/*
 * Builds small TensorFlow graphs in memory and checks what loading and converting them gives: node
 * lookups, exact refusal messages, and values computed by the converted network. The usual path is
 * to fill a Graph, pass it to convert, feed the serialized result to runEngine with tensors keyed
 * by name, and compare the named outputs with numbers worked out by hand. Placeholders are
 * declared batch, height, width, channels, while the engine takes batch, channels, height, width,
 * so fed shapes are reordered. Where options or a single converter matter, a test drives
 * ModelConverter or the converter factory directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <sstream>

#include "OnnxHarness.h"
#include "TensorFlowGraphBuilder.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/TensorFlowNetwork.h"
#include "src/ZavaVid/TensorFlowUtils.h"
#include "src/ZavaVid/TensorFlowNetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"
#include "tensorflow/graph.pb.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;

using namespace ZavaVidConversionTest;

TEST(TensorFlowConversion, ReaderNodesByName) {
    Graph g;
    g.placeholder("x", {1, 2, 2, 1});
    // Nothing reads this placeholder, which separates the two notions of output tested below:
    // IsOutputNode accepts it, GetOutputs leaves it out.
    g.placeholder("unread", {1, 2, 2, 1});
    g.node("Relu", "r", {"x"});
    // The loader reads a stream, so the graph is serialized first and passes through the real
    // parsing step.
    std::istringstream stream(g.graph.SerializeAsString());
    auto definition = std::dynamic_pointer_cast<NetworkDefinitions::TensorFlow>(
        LoadNetworkDefinition(stream, Backend::TensorFlow, false));
    // The cast gives null if the loader returned another kind of definition; the assertion stops
    // the test before the reader uses it.
    ASSERT_TRUE(definition);
    Network::TensorFlow reader(definition);
    ASSERT_NE(reader.GetNode("r"), nullptr);
    EXPECT_EQ(reader.GetNode("r")->op(), "Relu");
    // An output is a node nobody reads, a graph input included; the lists keep inputs apart.
    EXPECT_TRUE(definition->IsOutputNode(*reader.GetNode("r")));
    EXPECT_TRUE(definition->IsOutputNode(*reader.GetNode("unread")));
    EXPECT_FALSE(definition->IsOutputNode(*reader.GetNode("x")));
    ASSERT_EQ(definition->GetOutputs().size(), 1u);
    EXPECT_EQ(definition->GetOutputs()[0].name, "r");
    // No BiasAdd follows 'r', and that is reported by throwing, not by a null result.
    EXPECT_THROW(reader.GetBiasNode("r"), std::out_of_range);
    // A name only the shape table met has an entry without a node; an unknown name has none.
    reader.SetShape("r:1", {2, 2, 1, 1});
    // Callers of GetNode have two outcomes to handle besides a node: null for a name that only has
    // a shape, and an exception for a name never met.
    EXPECT_EQ(reader.GetNode("r:1"), nullptr);
    EXPECT_THROW(reader.GetNode("missing"), std::out_of_range);
    EXPECT_EQ(reader.GetShape("r:1"), (TensorShape{2, 2, 1, 1}));
    // The expected text contains the mangled name of the class pointer, so it changes if the class
    // or one of its namespaces is renamed, and it depends on the compiler's name mangling.
    EXPECT_THAT([&] { reader.SetShape("r:2", {}); },
                ::testing::ThrowsMessage<RuntimeException>(::testing::StrEq(
                    "Exception in PN7ZavaVid15ModelConversion7Network10TensorFlowE.SetShape::Condition shape.empty() "
                    "should be false")));
    // An unknown name and a known node without a shape raise different exception types, so the two
    // checks here are not interchangeable.
    EXPECT_THROW(reader.GetShape("missing"), std::out_of_range);
    // A node converted no layer for yet has no shape.
    EXPECT_THROW(reader.GetShape("r"), UserVisibleException);

    // A crafted BiasAdd or Reshape without inputs is refused when the graph is read.
    const std::pair<const char*, const char*> bareNodes[] = {
        {"BiasAdd", "TensorFlow model BiasAdd layer 'b' has too few inputs"},
        {"Reshape", "TensorFlow model reshape layer must have 2 inputs"},
    };
    // Each op gets a fresh graph, and only LoadNetworkDefinition is called, which shows that the
    // refusal comes before any conversion starts.
    for (const auto& [op, message] : bareNodes) {
        Graph bare;
        bare.placeholder("x", {1, 2, 2, 1});
        bare.node("Relu", "r", {"x"});
        bare.node(op, "b", {});
        std::istringstream bareStream(bare.graph.SerializeAsString());
        EXPECT_EQ(messageOf([&] { LoadNetworkDefinition(bareStream, Backend::TensorFlow, false); }), message);
    }
}

TEST(TensorFlowConversion, ConvBiasReluPoolRunsOnTheEngine) {
    // x (1, 4, 4, 1) ramp; a 3x3 all-ones filter, SAME; bias -10; relu; 2x2 max pool.
    Graph g;
    g.placeholder("x", {1, 4, 4, 1});
    g.constant("w", {3, 3, 1, 1}, {1});  // one stored value stands for all nine
    g.constant("b", {1}, {-10});
    auto& conv = g.node("Conv2D", "conv", {"x", "w"});
    ints(conv, "strides", {1, 1, 1, 1});
    (*conv.mutable_attr())["padding"].set_s("SAME");
    (*conv.mutable_attr())["data_format"].set_s("NHWC");
    g.node("BiasAdd", "bias", {"conv", "b"});
    // Identity changes no values, but it stands between the bias and the relu, so the converter
    // has to follow the redirect to connect them.
    g.node("Identity", "same", {"bias"});
    g.node("Relu", "relu", {"same"});
    auto& pool = g.node("MaxPool", "pool", {"relu"});
    ints(pool, "ksize", {1, 2, 2, 1});
    ints(pool, "strides", {1, 2, 2, 1});
    (*pool.mutable_attr())["padding"].set_s("VALID");
    (*pool.mutable_attr())["data_format"].set_s("NHWC");
    (*pool.mutable_attr())["explicit_paddings"].mutable_list();  // as TensorFlow 2 writes every pool

    const std::string engine = convert(g);
    std::vector<float> x(16);
    for (int i = 0; i < 16; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(i);
    // With a single channel, NHWC and NCHW hold the 16 values in the same order, so the ramp needs
    // no transposing.
    const auto out = ZavaVidConversionTest::runEngine(engine, {{"x", {{1, 1, 4, 4}, x}}}, {"pool"});
    // 3x3 sums of the ramp with zero padding, minus 10, clamped at 0, then 2x2 maxima.
    std::vector<float> sums(16);
    // Computes the reference independently of the engine. At row 1, column 1 the window sums 0 to
    // 2, 4 to 6 and 8 to 10, which is 45, and 35 remains after the bias.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Neighbours outside the image are skipped, which equals padding with zeros: the top
            // left corner sums 0 + 1 + 4 + 5 = 10 and ends at 0.
            float s = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if (r + dr >= 0 && r + dr < 4 && c + dc >= 0 && c + dc < 4)
                        s += x[static_cast<std::size_t>((r + dr) * 4 + c + dc)];
            sums[static_cast<std::size_t>(r * 4 + c)] = std::max(0.0f, s - 10);
        }
    std::vector<float> expected;
    // Steps of 2 match the pool's stride. The first cell takes the largest of 0, 8, 17 and 35.
    for (int r = 0; r < 4; r += 2)
        for (int c = 0; c < 4; c += 2)
            expected.push_back(
                std::max({sums[static_cast<std::size_t>(r * 4 + c)], sums[static_cast<std::size_t>(r * 4 + c + 1)],
                          sums[static_cast<std::size_t>((r + 1) * 4 + c)],
                          sums[static_cast<std::size_t>((r + 1) * 4 + c + 1)]}));
    EXPECT_EQ(out.at("pool").dims, (std::vector<std::int64_t>{1, 1, 2, 2}));
    // Exact comparison works because every value is a small whole number, which a float holds
    // without rounding.
    EXPECT_EQ(out.at("pool").values, expected);
}

TEST(TensorFlowConversion, PaddingAmountsAndRefusals) {
    // Padding per side for SAME. Input 7, kernel 3, stride 2 has 4 outputs and needs 3 × 2 + 3 - 7
    // = 2 in total, so 1 per side. Input 8 needs only 1 in total, and the half is rounded up to 1.
    // Input 6 with kernel 1 and stride 3 comes to -2, which must become 0 and not wrap.
    const struct {
        std::uint32_t input, kernel, stride;
        std::uint32_t pad;
    } pads[] = {{7, 3, 2, 1}, {8, 3, 2, 1}, {6, 1, 3, 0}};
    for (const auto& p : pads)
        EXPECT_EQ(LayerConversion::ConvPaddingSize(p.input, p.kernel, 1, p.stride, protobuf_dnn::LayerParameter::SAME),
                  p.pad);

    // Gives each case a fresh graph with an input of 4 by 4 and two channels, which is why the
    // filters below have 2 as their third dimension.
    auto graphWith = [](const std::function<void(Graph&)>& body) {
        Graph g;
        g.placeholder("x", {1, 4, 4, 2});
        body(g);
        return g;
    };
    // Each body should break one rule and keep the rest of the graph valid, since the message is
    // compared in full and an earlier refusal would hide the one meant.
    const struct {
        std::function<void(Graph&)> body;
        const char* message;
    } cases[] = {
        {[](Graph& g) {
             // The attribute is present but 0, and the expected outcome is the refusal for a
             // LeakyRelu that lacks alpha.
             auto& n = g.node("LeakyRelu", "y", {"x"});
             (*n.mutable_attr())["T"].set_type(tensorflow::DT_FLOAT);
             (*n.mutable_attr())["alpha"].set_f(0);
         },
         "TensorFlow model LeakyRelu layer must have attribute alpha."},
        {[](Graph& g) {
             auto& n = g.node("MaxPool", "y", {"x"});
             // With NCHW the four entries are batch, channels, height, width, so this asks for a
             // window of 3 over channels and unequal height and width. The same list under NHWC
             // would be a plain 3 by 3 window.
             ints(n, "ksize", {1, 3, 3, 1});
             (*n.mutable_attr())["data_format"].set_s("NCHW");
         },
         "TensorFlow model pooling layer converter only supports the same 'ksize' in height and width, and ksize must be 1 in batch and channel"},
        // Amounts of explicit padding are padding the pool would not do.
        {[](Graph& g) {
             auto& n = g.node("MaxPool", "y", {"x"});
             ints(n, "ksize", {1, 2, 2, 1});
             ints(n, "strides", {1, 2, 2, 1});
             (*n.mutable_attr())["padding"].set_s("VALID");
             (*n.mutable_attr())["data_format"].set_s("NHWC");
             // A before and after pair for each dimension, here 1 on each side of height and
             // width. An empty list is accepted, as the engine test above shows.
             ints(n, "explicit_paddings", {0, 0, 1, 1, 1, 1, 0, 0});
         },
         "TensorFLow model pooling layer converter does not support attribute 'explicit_paddings'"},
        {[](Graph& g) {
             // For a depthwise filter the last dimension is the channel multiplier, here 2. In the
             // Conv2D cases below the same shape means two outputs.
             g.constant("w", {3, 3, 2, 2}, {1});
             auto& n = g.node("DepthwiseConv2dNative", "y", {"x", "w"});
             (*n.mutable_attr())["data_format"].set_s("NHWC");
             (*n.mutable_attr())["padding"].set_s("SAME");
         },
         "TensorFlow model depthwise conv layer converter only supports channel_multiplier = 1"},
        {[](Graph& g) {
             // 'a' and 'b' forward to each other, so following redirects from 'y' would never end
             // without a check for cycles.
             g.node("Identity", "a", {"b"});
             g.node("Identity", "b", {"a"});
             g.node("Relu", "y", {"a"});
         },
         "TensorFlow graph nodes redirect to each other in a cycle at 'b'"},
        {[](Graph& g) { g.node("Relu", "y", {"missing"}); },
         "TensorFlow graph could not be sorted in topological order"},
        {[](Graph& g) { g.node("Softplus", "y", {"x"}); }, "'Softplus' layer is not supported"},
        {[](Graph& g) { g.node("Relu", "y", {}); }, "TensorFlow model Relu layer must have an input"},
        // A pool reads its input's shape before inferring its own: refused before that read too.
        {[](Graph& g) {
             auto& n = g.node("AvgPool", "y", {});
             // The other attributes are complete, so the absent input is the only thing left to
             // refuse.
             ints(n, "ksize", {1, 2, 2, 1});
             ints(n, "strides", {1, 2, 2, 1});
             (*n.mutable_attr())["padding"].set_s("VALID");
             (*n.mutable_attr())["data_format"].set_s("NHWC");
         },
         "TensorFlow model AvgPool layer must have an input"},
        // No filter input: refused before the node's second input is read.
        {[](Graph& g) {
             auto& n = g.node("Conv2D", "y", {"x"});
             (*n.mutable_attr())["data_format"].set_s("NHWC");
             (*n.mutable_attr())["padding"].set_s("SAME");
             ints(n, "strides", {1, 1, 1, 1});
         },
         "TensorFlow model Conv2D layer filter tensor dimension must be 4"},
        // Three bias values for a convolution of two outputs: the engine would read past them.
        {[](Graph& g) {
             g.constant("w", {3, 3, 2, 2}, {1});
             auto& n = g.node("Conv2D", "y", {"x", "w"});
             (*n.mutable_attr())["data_format"].set_s("NHWC");
             (*n.mutable_attr())["padding"].set_s("SAME");
             ints(n, "strides", {1, 1, 1, 1});
             // The bias length must equal the filter's last dimension, so 3 values against 2
             // outputs are refused.
             g.constant("b", {3}, {1, 2, 3});
             g.node("BiasAdd", "z", {"y", "b"});
         },
         "TensorFlow model bias of 'y' must hold one value per output"},
        // A bias addition that names no values: there is nothing to read the bias from.
        {[](Graph& g) {
             g.constant("w", {3, 3, 2, 2}, {1});
             auto& n = g.node("Conv2D", "y", {"x", "w"});
             (*n.mutable_attr())["data_format"].set_s("NHWC");
             (*n.mutable_attr())["padding"].set_s("SAME");
             ints(n, "strides", {1, 1, 1, 1});
             // One input is enough to pass the check at load time, which refuses a BiasAdd without
             // inputs; the absent bias is found only during conversion.
             g.node("BiasAdd", "z", {"y"});
         },
         "TensorFlow model bias of 'y' has no values"},
        // No exponent input: refused before the absent input is read.
        {[](Graph& g) { g.node("Pow", "y", {"x"}); }, "TensorFlow model power layer's alpha tensor must have rank 0"},
        {[](Graph& g) {
             // Holds a single value but has shape {1}, which is rank 1. A scalar needs the empty
             // shape {}, as the constant named 'two' has in the power test below.
             g.constant("e", {1}, {2});
             g.node("Pow", "y", {"x", "e"});
         },
         "TensorFlow model power layer's alpha tensor must have rank 0"},
    };
    // A case that converted without throwing would fail as well, because its message could not
    // match.
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] { convert(graphWith(c.body)); }), c.message);
}

TEST(TensorFlowConversion, MatMulBiasAndScalarArithmeticRunOnTheEngine) {
    Graph g;
    // The four values sit in the channel dimension, so the engine is fed a tensor of shape (1, 4,
    // 1, 1).
    g.placeholder("x", {1, 1, 1, 4});
    g.constant("w", {4, 2}, {1, 0, 0, 1, 1, 0, 0, 1});  // (inputs, outputs)
    g.constant("b", {2}, {0.5f, -0.5f});
    // The empty shape makes this a rank 0 scalar, used below once as the second operand and once
    // as the first.
    g.constant("two", {}, {2});
    auto& fc = g.node("MatMul", "fc", {"x", "w"});
    (*fc.mutable_attr())["transpose_a"].set_b(false);
    (*fc.mutable_attr())["transpose_b"].set_b(false);
    g.node("BiasAdd", "fcb", {"fc", "b"});
    g.node("Mul", "scaled", {"fcb", "two"});
    // Operand order matters for Sub: swapping the inputs would give v - 2, that is 7 and 9 instead
    // of -7 and -9.
    g.node("Sub", "y", {"two", "scaled"});  // a scalar minus a tensor: 2 - v
    const std::string engine = convert(g);
    const auto out = ZavaVidConversionTest::runEngine(engine, {{"x", {{1, 4, 1, 1}, {1, 2, 3, 4}}}}, {"y"});
    // fc = (1 + 3, 2 + 4) + (0.5, -0.5) = (4.5, 5.5); scaled (9, 11); y = (-7, -9).
    EXPECT_EQ(out.at("y").values, (std::vector<float>{-7, -9}));

    // A separate check on blob conversion: a constant of rank 3 is built by hand, without a graph,
    // and must be refused.
    tensorflow::NodeDef three;
    three.set_op("Const");
    auto* t = (*three.mutable_attr())["value"].mutable_tensor();
    for (int d : {1, 2, 2})
        t->mutable_tensor_shape()->add_dim()->set_size(d);
    // One stored value stands for all four elements, so the tensor itself is well formed and only
    // its rank is at fault.
    t->add_float_val(1);
    const TensorFlowUtils::TensorView<float> view(three);
    protobuf_dnn::BlobProto blob;
    EXPECT_EQ(messageOf([&] { Blob::Converter::ConvertTensorFlowToDarido(view, blob, 3, Float16); }),
              "TensorFlow model converter does not support 3-dimensional tensors.");
}

// Crafted nodes whose operands are missing: each converter refuses before it
// reads the absent input or value, whatever a whole conversion met before.
TEST(TensorFlowConversion, ArithmeticWithoutItsOperandsIsRefused) {
    // The graph holds just the operands. The nodes under test are built by hand below, so no whole
    // conversion gets the chance to refuse them first.
    Graph g;
    g.placeholder("x", {1, 1, 1, 4});
    // Five dimensions count as one value in the shape table; the zero leaves none.
    g.constant("empty", {1, 1, 1, 1, 0}, {});
    std::istringstream stream(g.graph.SerializeAsString());
    Network::TensorFlow reader(std::dynamic_pointer_cast<NetworkDefinitions::TensorFlow>(
        LoadNetworkDefinition(stream, Backend::TensorFlow, false)));
    // The layer type and the op have to agree, because the converter is looked up by type while
    // the node carries the op.
    const struct {
        Layer::Type type;
        const char* op;
        std::vector<std::string> inputs;
        const char* message;
    } cases[] = {
        {Layer::Eltwise, "Add", {"x"}, "TensorFlow model Add layer must have two inputs"},
        {Layer::InnerProduct,
         "MatMul",
         {"x"},
         "Tensorflow model fully connected layer converter only supports weight rank equal to 2"},
        {Layer::Eltwise, "Mul", {"x", "empty"}, "TensorFlow model constant 'empty' holds no value"},
    };
    LayerConversion::Factory factory;
    for (const auto& c : cases) {
        // The node is never added to the graph, so the reader knows 'x' and 'empty' but not 'y'.
        // The transpose attributes are set for every op, though MatMul is the one that has them in
        // TensorFlow.
        tensorflow::NodeDef node;
        node.set_op(c.op);
        node.set_name("y");
        for (const auto& input : c.inputs)
            node.add_input(input);
        (*node.mutable_attr())["transpose_a"].set_b(false);
        (*node.mutable_attr())["transpose_b"].set_b(false);
        // Ownership of the new connection moves into the layer through the unique_ptr, unlike
        // WrapProto in the shape tests, which takes a plain pointer.
        auto output =
            ProtoLayer::TransferProto(c.type, Backend::DarIDO, std::make_unique<protobuf_dnn::LayerConnection>());
        EXPECT_EQ(messageOf([&] {
                      factory.Get(c.type, Backend::TensorFlow, Backend::DarIDO)
                          ->ConvertTensorFlowToDarido(node, *output, reader);
                  }),
                  c.message);
    }
}

TEST(TensorFlowConversion, UnaryPowerAndRootRunOnTheEngine) {
    Graph g;
    g.placeholder("x", {1, 1, 1, 4});
    g.constant("two", {}, {2});
    g.node("Pow", "sq", {"x", "two"});
    g.node("Rsqrt", "y", {"sq"});  // 1 / |x|
    const std::string engine = convert(g);
    // The negative input shows that the sign is lost in the square: -0.5 becomes 0.25, and one
    // over its root is 2.
    const auto out = ZavaVidConversionTest::runEngine(engine, {{"x", {{1, 4, 1, 1}, {1, 2, 4, -0.5f}}}}, {"y"});
    // Compared with a tolerance, since a power followed by a reciprocal root need not give exact
    // floats.
    EXPECT_THAT(out.at("y").values, ::testing::Pointwise(::testing::FloatNear(1e-4f), {1.0f, 0.5f, 0.25f, 2.0f}));
}

TEST(TensorFlowConversion, ChannelArithmeticFoldsIntoWeightsAndBias) {
    // conv (3x3 ones, SAME) + bias -10, then * 2 and + 1 per channel: 2 * (sum - 10) + 1.
    Graph g;
    g.placeholder("x", {1, 4, 4, 1});
    g.constant("w", {3, 3, 1, 1}, {1});
    g.constant("b", {1}, {-10});
    // Shape {1} makes this a value per channel, not a scalar of shape {}; the folding tested here
    // is about such constants.
    g.constant("two", {1}, {2});
    g.constant("one", {1}, {1});
    auto& conv = g.node("Conv2D", "conv", {"x", "w"});
    ints(conv, "strides", {1, 1, 1, 1});
    (*conv.mutable_attr())["padding"].set_s("SAME");
    (*conv.mutable_attr())["data_format"].set_s("NHWC");
    g.node("BiasAdd", "bias", {"conv", "b"});
    g.node("Mul", "scaled", {"bias", "two"});
    g.node("AddV2", "y", {"scaled", "one"});
    const std::string engine = convert(g);
    protobuf_dnn::NetParameter net;
    // Parsed back so that the layer list can be inspected; the assertion stops the test if the
    // bytes are not a valid network.
    ASSERT_TRUE(net.ParseFromString(engine));
    // The multiplication goes into the convolution; the addition after it meets a node folded
    // in the same pass and stays, a layer of its own over its constant.
    std::vector<std::string> layers;
    for (const auto& layer : net.layers())
        layers.push_back(layer.layer().name());
    // Sorted because the test is about which layers remain, not their order.
    std::sort(layers.begin(), layers.end());
    // 'bias' and 'scaled' are gone because the convolution absorbed them, while 'one' survives as
    // the constant that 'y' reads.
    EXPECT_EQ(layers, (std::vector<std::string>{"conv", "one", "y"}));
    std::vector<float> x(16, 1.0f);
    const auto out = ZavaVidConversionTest::runEngine(engine, {{"x", {{1, 1, 4, 4}, x}}}, {"y"});
    // A corner sees 4 ones, an edge 6, the middle 9.
    EXPECT_EQ(out.at("y").values[0], 2 * (4 - 10) + 1.0f);
    EXPECT_EQ(out.at("y").values[1], 2 * (6 - 10) + 1.0f);
    // Index 5 is row 1, column 1, the first position whose window lies wholly inside the image.
    EXPECT_EQ(out.at("y").values[5], 2 * (9 - 10) + 1.0f);
}

TEST(TensorFlowConversion, BatchNormFoldsWhenAsked) {
    Graph g;
    g.placeholder("x", {1, 4, 4, 1});
    g.constant("w", {3, 3, 1, 1}, {1});
    // Four constants of one value each, since the convolution has a single output channel.
    for (auto [name, value] :
         {std::pair{"gamma", 2.0f}, std::pair{"beta", 1.0f}, std::pair{"mean", 3.0f}, std::pair{"var", 3.0f}})
        g.constant(name, {1}, {value});
    auto& conv = g.node("Conv2D", "conv", {"x", "w"});
    ints(conv, "strides", {1, 1, 1, 1});
    (*conv.mutable_attr())["padding"].set_s("SAME");
    (*conv.mutable_attr())["data_format"].set_s("NHWC");
    // The op identifies its inputs by position: data, scale, offset, mean, variance. Mean and
    // variance are equal here, so swapping those two would go unnoticed.
    auto& bn = g.node("FusedBatchNormV3", "y", {"conv", "gamma", "beta", "mean", "var"});
    (*bn.mutable_attr())["epsilon"].set_f(1.0f);
    std::istringstream stream(g.graph.SerializeAsString());
    ModelConverter converter(Backend::TensorFlow, Backend::DarIDO);
    ConversionParams params;
    // Without this flag the normalisation stays a separate layer, as the second half of the test
    // shows.
    params.fuseLayers = true;
    auto network = converter.Convert(stream, {}, params);
    // A cast to a reference throws std::bad_cast if the network is of another kind, so no null
    // check is needed.
    const auto& engine = dynamic_cast<Network::Darido&>(*network);
    // One layer is left: the scale 2 / sqrt(3 + 1) = 1 keeps the weights at 1, and the bias
    // becomes 1 - 3 × 1 = -2. The output is still found under the name 'y'.
    EXPECT_EQ(engine.GetNetParameter()->layers_size(), 1);
    const auto out = ZavaVidConversionTest::runEngine(engine.GetSerializedNetParameter(),
                                                      {{"x", {{1, 1, 4, 4}, std::vector<float>(16, 1.0f)}}}, {"y"});
    // (sum - 3) * 2 / sqrt(3 + 1) + 1 = sum - 2.
    EXPECT_EQ(out.at("y").values[0], 4 - 2.0f);
    EXPECT_EQ(out.at("y").values[5], 9 - 2.0f);

    // Not folded, the normalisation is a layer of its own and computes the same.
    std::istringstream again(g.graph.SerializeAsString());
    // The same converter is used again with default parameters, so this also shows that the
    // earlier fuseLayers setting does not carry over.
    auto separate = converter.Convert(again, {}, {});
    const auto& two = dynamic_cast<Network::Darido&>(*separate);
    EXPECT_EQ(two.GetNetParameter()->layers_size(), 2);
    const auto out2 = ZavaVidConversionTest::runEngine(two.GetSerializedNetParameter(),
                                                       {{"x", {{1, 1, 4, 4}, std::vector<float>(16, 1.0f)}}}, {"y"});
    // Compares every position with the folded result, within a tolerance because the separate
    // layer does its own arithmetic at run time.
    for (std::size_t i = 0; i < out.at("y").values.size(); ++i)
        EXPECT_NEAR(out2.at("y").values[i], out.at("y").values[i], 1e-2) << i;
}
