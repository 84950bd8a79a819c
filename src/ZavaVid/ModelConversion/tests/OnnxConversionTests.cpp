/*
 * Tests the ONNX side of the conversion from reading to running: a small model is built in memory,
 * converted, and then judged by the fields of the resulting NetParameter, by the values the engine
 * computes, or by the exact text of the refusal. single() supplies a one-node model which the
 * tests adjust through node 0 and output 0, converted() returns the parsed network and messageOf()
 * turns an exception into a string. The last tests run the batch normalisation fusing, both
 * through the converter and directly on the optimizer. Tensors are NCHW on the ONNX side, while
 * several engine fields are in NHWC order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "OnnxBuilder.h"
#include "OnnxHarness.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"
#include "src/ZavaVid/OnnxNetworkDefinition.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;
using namespace ZavaVidConversionTest;

namespace {
// Returns a fixed text when nothing is thrown, so one string comparison covers both outcomes and a
// missing refusal shows up as "no exception". Exceptions not derived from std::exception pass
// through.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

protobuf_dnn::NetParameter converted(const OnnxModel& m) {
    protobuf_dnn::NetParameter net;
    // Not fatal: after a failed parse the caller still gets a message, possibly without layers, so
    // tests that index layers(0) depend on this having passed.
    EXPECT_TRUE(net.ParseFromString(convertOnnx(m.model)));
    return net;
}

// x (1, 2, 6, 6) -> op -> y, with a 3x3 kernel w of 4 outputs for convolutions.
OnnxModel single(const std::string& op, std::vector<std::string> inputs = {"x"}) {
    // w and b are present whether or not the node reads them, so tests can choose inputs by name
    // alone. Adjustments go through mutable_node(0), which is why the node under test is added
    // first.
    OnnxModel m;
    // y is declared with x's shape. A convolution with w has 4 output channels, so tests that run
    // one or look at its padding set the channel count themselves.
    m.input("x", {1, 2, 6, 6}).output("y", {1, 2, 6, 6});
    m.initializer("w", {4, 2, 3, 3}, std::vector<float>(72, 0.25f)).initializer("b", {4}, {1, 2, 3, 4});
    m.node(op, inputs, {"y"});
    return m;
}

// Gives access to the layers before conversion. The model is serialized and loaded again, so
// changes made to m afterwards are not seen by the network.
std::unique_ptr<Network::Onnx> reader(const OnnxModel& m) {
    auto definition = std::make_shared<NetworkDefinitions::Onnx>(false);
    std::istringstream stream(m.model.SerializeAsString());
    definition->LoadFromStream(stream);
    return std::make_unique<Network::Onnx>(definition);
}
}  // namespace

TEST(OnnxReader, LayersInOrderConstantsAndRefusals) {
    OnnxModel m = single("Conv", {"x", "w", "b"});
    m.node("Relu", {"y"}, {"r"});
    m.node("MaxPool", {"r"}, {"p"});
    m.node("Gather", {"p"}, {"d"});
    m.initializer("w", {1}, {9});  // a repeated name: the first stays
    auto network = reader(m);
    // The unsupported Gather is counted like the others; it is refused when its layer is asked
    // for, so the three layers before it can still be read.
    ASSERT_EQ(network->GetNumLayers(), 4);
    EXPECT_EQ(network->GetLayer(0)->m_layerType, Layer::Conv);
    EXPECT_EQ(network->GetLayer(1)->m_layerType, Layer::Relu);
    EXPECT_EQ(network->GetLayer(2)->m_layerType, Layer::Pool);
    EXPECT_EQ(messageOf([&] { network->GetLayer(3); }), "'Gather' layer type is not supported");
    // Four dimensions belong to the first "w", the 4x2x3x3 kernel; the repeated one has a single
    // dimension.
    EXPECT_EQ(network->GetConstantTensor("w").dims_size(), 4);
    EXPECT_FALSE(network->IsConstantTensor("y"));
    EXPECT_EQ(messageOf([&] { network->GetConstantTensor("y"); }),
              "The ONNX model's weights and biases are expected to be stored as ONNX initializers");
    // The text holds the mangled name of the class, so renaming the class or moving it to another
    // namespace changes the expected string here and in the tests below.
    EXPECT_EQ(messageOf([&] { network->AddLayer(nullptr); }),
              "Exception in PN7ZavaVid15ModelConversion7Network4OnnxE.AddLayer::Method not implemented : AddLayer");
}

TEST(LayerConverterFramework, FactoryCachesPerFamilyAndDirectionsAreChecked) {
    LayerConversion::Factory factory;
    // Equal results show that one converter object is kept for the family that Relu and Tanh
    // share; a new object per call would compare unequal. Exp belongs to another family.
    EXPECT_EQ(factory.Get(Layer::Relu, Backend::ONNX, Backend::DarIDO),
              factory.Get(Layer::Tanh, Backend::ONNX, Backend::DarIDO));
    EXPECT_NE(factory.Get(Layer::Relu, Backend::ONNX, Backend::DarIDO),
              factory.Get(Layer::Exp, Backend::ONNX, Backend::DarIDO));
    // The refusal comes from the look-up itself, before there is a converter or a layer to work
    // on.
    EXPECT_EQ(
        messageOf([&] { factory.Get(Layer::Lrn, Backend::ONNX, Backend::DarIDO); }),
        "Exception in PN7ZavaVid15ModelConversion15LayerConversion7FactoryE.Get::Layer converter not implemented");

    OnnxModel m = single("Conv", {"x", "w", "b"});
    ints(*m.graph().mutable_node(0), "kernel_shape", {3, 3});
    ints(*m.graph().mutable_node(0), "strides", {1, 1});
    std::unique_ptr<Network::Network> source = reader(m);
    // Stays empty throughout: the successful conversion below also gets by without a target
    // network.
    std::unique_ptr<Network::Network> none;
    auto layer = source->GetLayer(0);
    auto conv = factory.Get(Layer::Conv, Backend::ONNX, Backend::DarIDO);
    EXPECT_EQ(
        messageOf([&] { conv->Convert(*layer, Backend::CoreML, none, source); }),
        "Exception in PKN7ZavaVid15ModelConversion15LayerConversion9ConverterE.Convert::Unsupported target backend");
    // A convolution layer given to the Relu family's converter: the layer's own type is checked,
    // not just the pair of backends.
    EXPECT_EQ(
        messageOf([&] {
            factory.Get(Layer::Relu, Backend::ONNX, Backend::DarIDO)->Convert(*layer, Backend::DarIDO, none, source);
        }),
        "Exception in PKN7ZavaVid15ModelConversion15LayerConversion9ConverterE.Convert::Condition CanConvert(input.m_layerType) should be true");

    // Constant inputs are no bottoms; the layer is named after the first output.
    auto out = conv->Convert(*layer, Backend::DarIDO, none, source);
    const auto* connection = static_cast<ProtoLayer&>(*out).GetProtoConst<protobuf_dnn::LayerConnection>();
    // The node has three inputs, but w and b are initializers. They travel inside the layer as its
    // two blobs, so listing them as bottoms too would make the engine wait for tensors that no
    // layer produces.
    ASSERT_EQ(connection->bottom_size(), 1);
    EXPECT_EQ(connection->bottom(0), "x");
    EXPECT_EQ(connection->layer().name(), "y");
    EXPECT_EQ(connection->layer().type(), "conv");
    EXPECT_EQ(connection->layer().blobs_size(), 2);
}

// MACE and Hexagon are not built: each family's slot either does nothing or
// keeps the framework's refusal, and the weight forms give nothing.
TEST(LayerConverterFramework, UnbuiltBackendSlotsDoNothingOrRefuseByFamily) {
    LayerConversion::Factory factory;
    const protobuf_dnn::LayerParameter layer;
    MACELayer mace;
    HexagonLayer hexagon;
    // One type stands for each family. The flag tells the two kinds of Hexagon slot apart; the
    // MACE slot does nothing in all fourteen rows.
    const struct {
        Layer::Type type;  // one of the family's types
        bool hexagonDoesNothing;
    } families[] = {
        {Layer::Relu, true},      {Layer::Conv, true},        {Layer::Eltwise, true},       {Layer::Softmax, true},
        {Layer::Pool, true},      {Layer::Quantize, true},    {Layer::Resize, true},        {Layer::Reshape, true},
        {Layer::Constant, false}, {Layer::GridSample, false}, {Layer::InnerProduct, false}, {Layer::Pad, false},
        {Layer::Reduce, false},   {Layer::Sqrt, false},
    };
    for (const auto& family : families) {
        SCOPED_TRACE(static_cast<int>(family.type));
        // Fetched for MACE but used for both slots, as the methods are called directly and not
        // chosen by the backend.
        const auto converter = factory.Get(family.type, Backend::DarIDO, Backend::MACE);
        EXPECT_NO_THROW(converter->ConvertDaridoToMACE(mace, layer, family.type));
        if (family.hexagonDoesNothing)
            EXPECT_NO_THROW(converter->ConvertDaridoToHexagon(hexagon, layer, family.type));
        else
            EXPECT_EQ(
                messageOf([&] { converter->ConvertDaridoToHexagon(hexagon, layer, family.type); }),
                "Exception in PKN7ZavaVid15ModelConversion15LayerConversion9ConverterE.ConvertDaridoToHexagon::Method not implemented : ConvertDaridoToHexagon");
    }

    // The Base variants keep the refusal even for Relu, whose plain slots above do nothing. A
    // caller therefore cannot take one kind of slot as a sign for the other.
    const auto relu = factory.Get(Layer::Relu, Backend::DarIDO, Backend::MACE);
    const auto input =
        ProtoLayer::TransferProto(Layer::Relu, Backend::DarIDO, std::make_unique<protobuf_dnn::LayerConnection>());
    EXPECT_EQ(
        messageOf([&] { relu->ConvertDaridoToMACEBase(*input); }),
        "Exception in PKN7ZavaVid15ModelConversion15LayerConversion9ConverterE.ConvertDaridoToMACEBase::Method not implemented : ConvertDaridoToMACEBase");
    EXPECT_EQ(
        messageOf([&] { relu->ConvertDaridoToHexagonBase(*input); }),
        "Exception in PKN7ZavaVid15ModelConversion15LayerConversion9ConverterE.ConvertDaridoToHexagonBase::Method not implemented : ConvertDaridoToHexagonBase");

    // Holds a real value, so the empty results below are not simply the outcome of an empty input.
    protobuf_dnn::BlobProto blob;
    blob.set_num(1);
    blob.add_data(2.0f);
    // The three results are copied into a temporary list that lives as long as the loop. A null
    // tensor comes with a scale of 1.
    for (const auto& [tensor, scale] :
         {Blob::Converter::ConvertHexagonConvolution(blob), Blob::Converter::ConvertHexagonDeconvolution(blob),
          Blob::Converter::ConvertHexagonBias(blob)}) {
        EXPECT_EQ(tensor.GetData(), nullptr);
        EXPECT_EQ(tensor.GetFormat(), (TensorFormat{Float32, NHWC}));
        EXPECT_EQ(scale, 1.0f);
    }
}

TEST(OnnxConverters, FieldsWritten) {
    OnnxModel conv = single("Conv", {"x", "w", "b"});
    auto& c = *conv.graph().mutable_node(0);
    ints(c, "kernel_shape", {3, 3});
    ints(c, "strides", {2, 2});
    // ONNX lists the beginnings of the axes first and then the ends. Four different amounts make
    // it visible which entry a field takes: padx gets the second, pady the third.
    ints(c, "pads", {0, 1, 2, 3});
    // The shape from single() is cleared first, because add_dim would otherwise append to the four
    // dimensions already there.
    conv.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->mutable_shape()->Clear();
    for (std::int64_t d : {1, 4, 3, 3})
        conv.graph()
            .mutable_output(0)
            ->mutable_type()
            ->mutable_tensor_type()
            ->mutable_shape()
            ->add_dim()
            ->set_dim_value(d);
    const protobuf_dnn::NetParameter convNet = converted(conv);
    const auto& p = convNet.layers(0).layer();
    // Taken from the first dimension of w, which is 4x2x3x3.
    EXPECT_EQ(p.num_output(), 4u);
    EXPECT_EQ(p.kernelsizex(), 3u);
    EXPECT_EQ(p.padx(), 1u);
    EXPECT_EQ(p.pady(), 2u);
    EXPECT_EQ(p.stride(), 2u);
    EXPECT_EQ(p.pad_mode(), protobuf_dnn::LayerParameter::LEGACY);

    const struct {
        std::vector<std::int64_t> pads;
        std::uint32_t pad;
        bool lastPixel;
    } pools[] = {{{1, 1, 2, 2}, 1, true}, {{2, 2, 1, 1}, 2, false}};
    // The engine has one pad amount and a flag: pad is the amount at the beginning, and the flag
    // is set when the end has more. Pads of 1 before and 2 after give 1 and true; 2 before and 1
    // after give 2 and false.
    for (const auto& row : pools) {
        OnnxModel pool = single("MaxPool");
        ints(*pool.graph().mutable_node(0), "kernel_shape", {3, 3});
        ints(*pool.graph().mutable_node(0), "pads", row.pads);
        const protobuf_dnn::NetParameter net = converted(pool);
        const auto& q = net.layers(0).layer();
        EXPECT_EQ(q.pad(), row.pad);
        EXPECT_EQ(q.include_last_pixel(), row.lastPixel);
    }

    // Arithmetic with one constant becomes y = alpha * x + beta. With the constant 4, x - 4 gives
    // (1, -4), 4 - x gives (-1, 4) and x / 4 gives (0.25, 0), so the order of the operands matters
    // for Sub.
    const struct {
        const char* op;
        bool constantFirst;
        float alpha, beta;
    } scalars[] = {{"Add", false, 1, 4},
                   {"Sub", true, -1, 4},
                   {"Sub", false, 1, -4},
                   {"Mul", false, 4, 0},
                   {"Div", false, 0.25f, 0}};
    for (const auto& row : scalars) {
        OnnxModel m =
            single(row.op, row.constantFirst ? std::vector<std::string>{"s", "x"} : std::vector<std::string>{"x", "s"});
        // Empty dims with one value make a scalar. Adding it after the node is fine, since
        // initializers are kept in a list of their own.
        m.initializer("s", {}, {4});
        const protobuf_dnn::NetParameter net = converted(m);
        const auto& q = net.layers(0).layer();
        EXPECT_EQ(q.type(), "linear") << row.op;
        EXPECT_EQ(q.alpha(), row.alpha) << row.op;
        EXPECT_EQ(q.beta(), row.beta) << row.op;
    }
}

TEST(OnnxConverters, RefusalsWordForWord) {
    // The whole message is compared, not a part of it. A row sets what the checks before its own
    // need, so an attribute that looks unrelated may be what lets the conversion get as far as the
    // refusal meant.
    const struct {
        const char* op;
        std::vector<std::string> inputs;
        std::function<void(onnx::NodeProto&)> attributes;
        const char* message;
    } cases[] = {
        {"Conv",
         {"x", "w"},
         [](auto& n) {
             ints(n, "kernel_shape", {3, 3});
         },
         "ONNX model Conv layer stride must be specified"},
        {"Conv",
         {"x", "w"},
         [](auto& n) {
             ints(n, "strides", {1, 2});
         },
         "ONNX model Conv layer converter only supports same stride for height and width"},
        {"Conv",
         {"x", "w"},
         [](auto& n) {
             ints(n, "kernel_shape", {1, 1});
             ints(n, "strides", {1, 1});
             ints(n, "pads", {1, 1, 1, 1});
         },
         "ONNX model Conv layer converter only supports zero padding when both kernel height and width are equal to 1"},
        {"Conv",
         {"x", "w"},
         [](auto& n) {
             ints(n, "kernel_shape", {3, 3});
             ints(n, "strides", {1, 1});
             text(n, "auto_pad", "NOTSET");
         },
         "ONNX model Conv layer converter does not support padding mode NOTSET"},
        {"Conv",
         {"x", "w"},
         [](auto& n) {
             // SAME padding at stride 1 adds k - 1 in total. For k = 2 that is 1, which cannot be
             // divided evenly between the two sides.
             ints(n, "kernel_shape", {2, 2});
             ints(n, "strides", {1, 1});
             text(n, "auto_pad", "SAME_LOWER");
         },
         "ONNX model Conv layer converter only supports SAME_LOWER padding of even total size"},
        {"Conv",
         {"x", "w"},
         [](auto& n) {
             ints(n, "kernel_shape", {3, 3});
             ints(n, "strides", {2, 2});
             text(n, "auto_pad", "SAME_UPPER");
         },
         "ONNX model Conv layer converter only supports SAME_UPPER padding with stride 1"},
        {"Conv",
         {"x", "v"},
         [](auto&) {},
         "The ONNX model's weights and biases are expected to be stored as ONNX initializers"},
        {"Conv",
         {"x", "w"},
         [](auto& n) {
             // The kernel and strides are valid here and in the group row below, so the negative
             // number is the one thing left to refuse.
             ints(n, "kernel_shape", {3, 3});
             ints(n, "strides", {1, 1});
             ints(n, "dilations", {-2, -2});
         },
         "ONNX model Conv layer dilation must not be negative"},
        {"Conv",
         {"x", "w"},
         [](auto& n) {
             ints(n, "kernel_shape", {3, 3});
             ints(n, "strides", {1, 1});
             integer(n, "group", -1);
         },
         "ONNX model Conv layer group must not be negative"},
        // No weights input at all: refused before the node's second input is read.
        {"Conv",
         {"x"},
         [](auto&) {},
         "The ONNX model's weights and biases are expected to be stored as ONNX initializers"},
        {"MaxPool",
         {"x"},
         [](auto& n) {
             // Height gets 1 on both sides and width 2 on both, so the axes differ although each
             // one is symmetric.
             ints(n, "pads", {1, 2, 1, 2});
         },
         "ONNX model pooling layer converter only supports the same padding for height and width"},
        {"MaxPool",
         {"x"},
         [](auto& n) {
             ints(n, "strides", {0, 0});
         },
         "The ONNX model's pooling layer stride must not be 0"},
        {"MaxPool",
         {"x"},
         [](auto& n) {
             ints(n, "dilations", {1, 1});
         },
         "ONNX model pooling layer converter does not support attribute called dilations"},
        {"LeakyRelu", {"x"}, [](auto&) {}, "The ONNX model's leaky relu layer must have exactly one attribute"},
        {"Elu", {"x"}, [](auto&) {}, "The ONNX model's elu layer must specify alpha"},
        {"Clip",
         {"x"},
         [](auto& n) {
             // A Clip is taken as relu6 here, so an upper bound other than 6 has no layer to go
             // to.
             real(n, "min", 0);
             real(n, "max", 6.5f);
         },
         "The ONNX model's relu6 node max value must be 6.0"},
        {"PRelu",
         {"x", "w"},
         [](auto&) {},
         "The ONNX model converter only supports prelu with slope along channel axis"},
        {"Pow",
         {"x", "x"},
         [](auto&) {},
         "The ONNX model's power node's alpha value is expected to be stored in a constant node"},
        {"Div",
         {"b", "x"},
         [](auto&) {},
         "Unsupported element-wise operation: the constant operand 'b' must hold a single value"},
        {"Gemm",
         {"x", "m"},
         [](auto& n) { integer(n, "transA", 1); },
         "ONNX model fully connected layer converter only supports transA equal to 0"},
        {"Gemm",
         {"x", "m"},
         [](auto& n) { real(n, "alpha", 2); },
         "The ONNX model's fully connected layer alpha value must be 1"},
        {"Gemm",
         {"x", "m"},
         [](auto& n) { integer(n, "broadcast", 0); },
         "ONNX model fully connected layer converter is supported for broadcast as 0"},
        // The bias is read as a one-dimensional tensor of one value per output.
        {"Gemm",
         {"x", "m", "row"},
         [](auto&) {},
         "The ONNX model's tensor dimension is incorrect. Bias and scale tensor dimensions must be 1. Fully "
         "connected layer weight tensor dimension must be 2. Kernel tensor dimension must be 4"},
        {"Gemm",
         {"x", "m", "short"},
         [](auto&) {},
         "The ONNX model's fully connected layer bias must hold one value per output"},
        // No weight input: refused before the absent input is read.
        {"Gemm",
         {"x"},
         [](auto&) {},
         "The ONNX model's weights and biases are expected to be stored as ONNX initializers"},
        {"MatMul",
         {"x"},
         [](auto&) {},
         "The ONNX model's weights and biases are expected to be stored as ONNX initializers"},
        {"BatchNormalization",
         {"x", "b", "b", "b", "one"},
         [](auto&) {},
         "The ONNX model's batch normalization layer scale, bias, mean, and variance tensors must be the same length"},
        {"Softmax",
         {"x"},
         [](auto& n) { integer(n, "axis", -1); },
         "ONNX model softmax layer converter only supports channel axis"},
        // Its third and fourth scales are read: a shorter tensor would be read past.
        {"Upsample", {"x", "short"}, [](auto&) {}, "The ONNX model's upsampling scales must have four scales"},
    };
    // The tensors added below have names that rows refer to: "m" is a 72 to 3 weight, where 72 = 2
    // * 6 * 6 is the flattened x. "row" has the right three values but two dimensions, "short" has
    // one dimension but two values, and "one" is a variance too short for four channels.
    for (const auto& c : cases) {
        OnnxModel m = single(c.op, c.inputs);
        m.initializer("one", {1}, {1}).initializer("m", {72, 3}, std::vector<float>(216, 1));
        m.initializer("row", {1, 3}, {1, 2, 3}).initializer("short", {2}, {1, 2});
        c.attributes(*m.graph().mutable_node(0));
        // The attributes are set just before this call, on the node that single() added; the extra
        // initializers do not shift its index.
        EXPECT_EQ(messageOf([&] { convertOnnx(m.model); }), c.message);
    }
}

// A later attribute replaces what an earlier one set: "auto_pad" the mode (and a VALID its
// amounts), "pads" the amounts.
TEST(OnnxConverters, LaterPaddingAttributesReplaceEarlierOnes) {
    using L = protobuf_dnn::LayerParameter;
    // order is applied from left to right, and for "pads" the second string is unused. side is the
    // output size on a 6x6 input with a 3x3 kernel at stride 1: 6 with SAME, 6 - 3 + 1 = 4 with
    // VALID.
    const struct {
        std::vector<std::pair<std::string, std::string>> order;  // auto_pad value, or "pads"
        L::PadMode mode;
        std::uint32_t pad;
        std::int64_t side;
    } cases[] = {
        {{{"auto_pad", "SAME_UPPER"}, {"auto_pad", "VALID"}}, L::VALID, 0, 4},
        {{{"auto_pad", "SAME_UPPER"}, {"pads", ""}}, L::SAME_BOTTOM_RIGHT_HEAVY, 0, 6},
        {{{"pads", ""}, {"auto_pad", "SAME_UPPER"}}, L::SAME_BOTTOM_RIGHT_HEAVY, 1, 6},
        {{{"auto_pad", "VALID"}, {"auto_pad", "SAME_UPPER"}}, L::SAME_BOTTOM_RIGHT_HEAVY, 1, 6},
    };
    for (const auto& c : cases) {
        OnnxModel m = single("Conv", {"x", "w", "b"});
        auto& n = *m.graph().mutable_node(0);
        ints(n, "kernel_shape", {3, 3});
        ints(n, "strides", {1, 1});
        // Appending keeps the earlier attribute on the node, so the converter really sees both and
        // has to let the later one win. Explicit zero pads after SAME_UPPER keep the mode but set
        // the amounts to 0; in the other order the amounts are 1 again.
        for (const auto& [name, value] : c.order) {
            if (name == "pads")
                ints(n, "pads", {0, 0, 0, 0});
            else
                text(n, "auto_pad", value);
        }
        // The declared output has to fit the case: 4 channels from the kernel, and the side that
        // the last padding attribute leads to.
        auto& shape = *m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->mutable_shape();
        shape.mutable_dim(1)->set_dim_value(4);
        shape.mutable_dim(2)->set_dim_value(c.side);
        shape.mutable_dim(3)->set_dim_value(c.side);
        const protobuf_dnn::NetParameter net = converted(m);
        ASSERT_EQ(net.layers_size(), 1);
        const auto& p = net.layers(0).layer();
        EXPECT_EQ(p.pad_mode(), c.mode) << c.order.back().second;
        EXPECT_EQ(p.padx(), c.pad) << c.order.back().second;
        EXPECT_EQ(p.pady(), c.pad) << c.order.back().second;
    }
}

TEST(OnnxConverters, SameUpperPaddingRunsLikeItsExplicitPads) {
    // 2 * 6 * 6 values from -3 to 3. The period of 7 does not divide the row length of 6, so
    // neighbouring rows differ and a shifted padding changes the result.
    std::vector<float> x(72);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(i % 7) - 3.0f;
    std::vector<std::vector<float>> results;
    for (bool automatic : {true, false}) {
        OnnxModel m = single("Conv", {"x", "w", "b"});
        auto& n = *m.graph().mutable_node(0);
        ints(n, "strides", {1, 1});
        if (automatic)
            text(n, "auto_pad", "SAME_UPPER");  // before the kernel: the amounts must not depend on the order
        // A 3x3 kernel at stride 1 needs 2 in total, 1 on each side, the same as the explicit pads
        // below. When auto_pad is met first the kernel is not known yet, so the amounts can only
        // be settled after the attributes have been read.
        ints(n, "kernel_shape", {3, 3});
        if (!automatic)
            ints(n, "pads", {1, 1, 1, 1});
        m.graph()
            .mutable_output(0)
            ->mutable_type()
            ->mutable_tensor_type()
            ->mutable_shape()
            ->mutable_dim(1)
            ->set_dim_value(4);
        auto out = runEngine(convertOnnx(m.model), {{"x", {{1, 2, 6, 6}, x}}}, {"y"});
        EXPECT_EQ(out.at("y").dims, (std::vector<std::int64_t>{1, 4, 6, 6}));
        results.push_back(out.at("y").values);
    }
    // Exact equality is right here: both models should give the same layer, so even the rounding
    // has to agree.
    EXPECT_EQ(results[0], results[1]);
}

TEST(OnnxConverters, EmptyBiasNameConvolvesWithoutBias) {
    // ONNX leaves an optional input out by naming it "".
    std::vector<float> x(72);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(i % 5) - 2.0f;
    std::vector<std::vector<float>> results;
    // Once with an empty third name and once with two inputs. Looking the empty name up as an
    // initializer would lead to the refusal for weights and biases.
    for (const std::vector<std::string>& inputs : {std::vector<std::string>{"x", "w", ""}, {"x", "w"}}) {
        OnnxModel m = single("Conv", inputs);
        auto& n = *m.graph().mutable_node(0);
        ints(n, "kernel_shape", {3, 3});
        ints(n, "strides", {1, 1});
        ints(n, "pads", {1, 1, 1, 1});
        m.graph()
            .mutable_output(0)
            ->mutable_type()
            ->mutable_tensor_type()
            ->mutable_shape()
            ->mutable_dim(1)
            ->set_dim_value(4);
        const std::string engine = convertOnnx(m.model);
        protobuf_dnn::NetParameter net;
        ASSERT_TRUE(net.ParseFromString(engine));
        // One blob is the kernel alone. A bias of zeros would give the same values, so the
        // comparison of results at the end would not notice it.
        EXPECT_EQ(net.layers(0).layer().blobs_size(), 1) << inputs.size() << " inputs";
        results.push_back(runEngine(engine, {{"x", {{1, 2, 6, 6}, x}}}, {"y"}).at("y").values);
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST(ModelConverter, InputsOutputsAndWrittenForms) {
    OnnxModel m = single("Relu");
    ModelConverter converter(Backend::ONNX, Backend::DarIDO);
    // Kept apart from the streams below, so that its position shows whether the refused call read
    // from it.
    std::istringstream untouched(m.model.SerializeAsString());
    EXPECT_EQ(
        messageOf([&] { converter.Convert(untouched, {}, "", {}); }),
        "Exception in PKN7ZavaVid15ModelConversion14ModelConverterE.Convert::Condition outputFilePath.empty() should be false");
    // The empty path is refused before the model is read, so a caller can use the same stream
    // again with a proper path.
    EXPECT_EQ(untouched.tellg(), 0);

    // A named input without a shape makes the model's own inputs count.
    ModelParams partial;
    partial.m_modelInputs = {{"x", {}}};
    std::istringstream stream(m.model.SerializeAsString());
    auto network = converter.Convert(stream, partial, {});
    // The ONNX shape (1, 2, 6, 6) comes back reversed in kind: both sides first, then 2 channels,
    // and the batch of 1 last.
    EXPECT_EQ(network->m_inputs.at(0).shape, (TensorShape{6, 6, 2, 1}));

    // The process id keeps test runs going on at the same time from writing to each other's file.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("conversion_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (bool plain : {true, false}) {
        std::istringstream again(m.model.SerializeAsString());
        ConversionParams params;
        // Both rounds write to the same path, so the file is read back before the next round
        // replaces it.
        params.writeWithoutObfuscation = plain;
        converter.Convert(again, {}, (dir / "out.dnn").string(), params);
        std::ifstream file(dir / "out.dnn", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        protobuf_dnn::NetParameter net;
        // Parsing alone proves little, as a protobuf parser may accept foreign bytes, so the layer
        // count is checked too. The plain form must be a one-layer network without the prefix, and
        // the other form must begin with the prefix.
        EXPECT_EQ(net.ParseFromString(bytes) && net.layers_size() == 1, plain);
        EXPECT_EQ(bytes.rfind("obfs", 0) == 0, !plain);
    }
    std::filesystem::remove_all(dir);
}

TEST(OnnxConverters, ShapeManipulationFields) {
    // An empty nhwc marks rows that become "flat". Otherwise the target is put into NHWC order
    // with missing sides as 1: (1, 72, 1, 1) and (1, 72) both turn into (1, 1, 1, 72).
    const struct {
        std::vector<std::int64_t> shape;
        const char* type;
        std::vector<std::uint32_t> nhwc;
    } reshapes[] = {{{1, -1}, "flat", {}},
                    {{64}, "flat", {}},
                    {{1, 72, 1, 1}, "reshape", {1, 1, 1, 72}},
                    {{1, 72}, "reshape", {1, 1, 1, 72}}};
    for (const auto& row : reshapes) {
        OnnxModel m = single("Reshape", {"x", "shape"});
        auto* t = m.graph().add_initializer();
        // The second input of Reshape is a tensor, so the target is stored as int64 data;
        // OnnxModel::initializer makes floats and cannot be used for it.
        t->set_name("shape");
        t->set_data_type(onnx::TensorProto::INT64);
        t->add_dims(static_cast<std::int64_t>(row.shape.size()));
        for (auto v : row.shape)
            t->add_int64_data(v);
        m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->mutable_shape()->Clear();
        for (std::int64_t d : {1, 72})
            m.graph()
                .mutable_output(0)
                ->mutable_type()
                ->mutable_tensor_type()
                ->mutable_shape()
                ->add_dim()
                ->set_dim_value(d);
        // x gets a single channel in place of the two from single(), with 8 * 9 = 72 values, the
        // number that the declared output has.
        m.graph().mutable_input(0)->mutable_type()->mutable_tensor_type()->mutable_shape()->Clear();
        for (std::int64_t d : {1, 1, 8, 9})  // one channel: both memory orders agree
            m.graph()
                .mutable_input(0)
                ->mutable_type()
                ->mutable_tensor_type()
                ->mutable_shape()
                ->add_dim()
                ->set_dim_value(d);
        const protobuf_dnn::NetParameter net = converted(m);
        ASSERT_EQ(net.layers_size(), 1);
        EXPECT_EQ(net.layers(0).layer().type(), row.type);
        EXPECT_EQ(std::vector<std::uint32_t>(net.layers(0).layer().reshape_dimensions_nhwc().begin(),
                                             net.layers(0).layer().reshape_dimensions_nhwc().end()),
                  row.nhwc);
    }
    OnnxModel slice = single("Slice");
    auto& s = *slice.graph().mutable_node(0);
    // Axis -3 of four is 1, the channels in NCHW. In NHWC channels are axis 3, the number expected
    // below.
    ints(s, "axes", {-3});
    ints(s, "starts", {1});
    // The largest int64 is the usual ONNX way to say "to the end". x has 2 channels, so the end
    // becomes 2, which needs the shape of x and cannot be known from the attribute alone.
    ints(s, "ends", {INT64_MAX});
    const protobuf_dnn::NetParameter sliced = converted(slice);
    EXPECT_EQ(sliced.layers(0).layer().dims(0), 3u);        // channels, counted from the back
    EXPECT_EQ(sliced.layers(0).layer().slice_point(1), 2);  // "to the end", resolved when finishing

    EXPECT_EQ(messageOf([&] {
                  OnnxModel m = single("Reshape");
                  // Here the target is an attribute instead of a tensor. A -1 passes in the pair
                  // {1, -1}, which means flattening, but not among three dimensions.
                  ints(*m.graph().mutable_node(0), "shape", {1, 8, -1});
                  convertOnnx(m.model);
              }),
              "ONNX model reshape layer converter does not support negative reshape dimensions");
    EXPECT_EQ(messageOf([&] {
                  OnnxModel m = single("Concat", {"x", "x"});
                  // Axis 2 is the height in NCHW, neither batch nor channels.
                  integer(*m.graph().mutable_node(0), "axis", 2);
                  convertOnnx(m.model);
              }),
              "Concatenation only along batch or channel axis is supported");
}

// A shape tensor's int64_data is read as it is, whatever its dims say; raw_data is
// read as many values as the dims give, and refused when it holds fewer.
TEST(OnnxConverters, ReshapeShapeTensorAsStored) {
    // Copies the values as they lie in memory. ONNX defines raw_data as little-endian, so the rows
    // are meaningful on a little-endian host.
    const auto bytes = [](const auto& values) {
        return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(values[0]));
    };
    // In the raw rows the dims decide how many values are read: two int64s are 16 bytes, and dims
    // of 4 would need 32. NaN and 1e19, which is above the int64 maximum of about 9.2e18, must be
    // caught before the cast, because C++ leaves such a conversion undefined. The four raw floats
    // also take 16 bytes, so just the data type tells them from two 8-byte values.
    const struct {
        const char* form;
        onnx::TensorProto::DataType type;
        std::int64_t dims;
        std::vector<std::int64_t> int64Data;
        std::string raw;
        std::vector<std::uint32_t> nhwc;  // empty when refused with the message
        const char* message;
    } cases[] = {
        {"fewer int64_data than dims", onnx::TensorProto::INT64, 3, {1, 72}, "", {1, 1, 1, 72}, ""},
        {"more int64_data than dims", onnx::TensorProto::INT64, 2, {1, 72, 1, 1}, "", {1, 1, 1, 72}, ""},
        {"int64_data of a DOUBLE tensor", onnx::TensorProto::DOUBLE, 2, {1, 72}, "", {1, 1, 1, 72}, ""},
        {"raw int64s", onnx::TensorProto::INT64, 2, {}, bytes(std::vector<std::int64_t>{1, 72}), {1, 1, 1, 72}, ""},
        {"raw int64s beyond the dims",
         onnx::TensorProto::INT64,
         2,
         {},
         bytes(std::vector<std::int64_t>{1, 72, 9}),
         {1, 1, 1, 72},
         ""},
        {"raw int64s short of the dims",
         onnx::TensorProto::INT64,
         4,
         {},
         bytes(std::vector<std::int64_t>{1, 72}),
         {},
         "The ONNX model's tensor 'shape' holds 16 bytes, its dims give 4 integers"},
        {"raw doubles", onnx::TensorProto::DOUBLE, 2, {}, bytes(std::vector<double>{1, 72}), {1, 1, 1, 72}, ""},
        {"raw doubles short of the dims",
         onnx::TensorProto::DOUBLE,
         2,
         {},
         bytes(std::vector<double>{1}),
         {},
         "Shape data is missing in tensor 'shape'"},
        {"raw doubles of no integer",
         onnx::TensorProto::DOUBLE,
         2,
         {},
         bytes(std::vector<double>{1, std::nan("")}),
         {},
         "The ONNX model's tensor 'shape' holds a shape value outside the integer range"},
        {"raw doubles past the integer range",
         onnx::TensorProto::DOUBLE,
         2,
         {},
         bytes(std::vector<double>{1, 1e19}),
         {},
         "The ONNX model's tensor 'shape' holds a shape value outside the integer range"},
        {"no data", onnx::TensorProto::INT64, 2, {}, "", {}, "Shape data is missing in tensor 'shape'"},
        {"raw floats",
         onnx::TensorProto::FLOAT,
         2,
         {},
         bytes(std::vector<float>{1, 72, 0, 0}),
         {},
         "Shape data is missing in tensor 'shape'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        OnnxModel m;
        m.input("x", {1, 1, 8, 9}).output("y", {1, 72});
        m.node("Reshape", {"x", "shape"}, {"y"});
        auto* t = m.graph().add_initializer();
        t->set_name("shape");
        t->set_data_type(c.type);
        t->add_dims(c.dims);
        for (std::int64_t v : c.int64Data)
            t->add_int64_data(v);
        // Set even when it is empty, so the int64_data rows also show that an empty raw_data does
        // not hide the stored integers.
        t->set_raw_data(c.raw);
        protobuf_dnn::NetParameter net;
        // Parsing happens inside the call, so net stays empty after a refusal; the check on the
        // layer count below keeps layers(0) from being read then.
        EXPECT_EQ(messageOf([&] { net.ParseFromString(convertOnnx(m.model)); }),
                  c.nhwc.empty() ? c.message : "no exception");
        if (!c.nhwc.empty() && net.layers_size() == 1) {
            const auto& nhwc = net.layers(0).layer().reshape_dimensions_nhwc();
            EXPECT_EQ(std::vector<std::uint32_t>(nhwc.begin(), nhwc.end()), c.nhwc);
        }
    }
}

TEST(OnnxConverters, PadReduceAndUpsampleRunOnTheEngine) {
    // Channel 0 is the rows (1, 2) and (3, 4), channel 1 the rows (5, 6) and (7, 8).
    const std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8};  // (1, 2, 2, 2)
    const struct {
        const char* what;
        std::function<void(OnnxModel&)> build;
        std::vector<std::int64_t> dims;
        std::vector<float> expected;
    } cases[] = {
        {"pad top and right",
         [](auto& m) {
             auto& n = m.node("Pad", {"x"}, {"y"});
             // Four beginnings and then four ends, in the order N, C, H, W: the third entry adds a
             // row on top and the eighth a column at the right, so 2x2 becomes 3x3.
             ints(n, "pads", {0, 0, 1, 0, 0, 0, 0, 1});
             text(n, "mode", "constant");
         },
         {1, 2, 3, 3},
         {0, 0, 0, 1, 2, 0, 3, 4, 0, 0, 0, 0, 5, 6, 0, 7, 8, 0}},
        {"mean over positions",
         [](auto& m) {
             // Averages over height and width: (1 + 2 + 3 + 4) / 4 = 2.5 and (5 + 6 + 7 + 8) / 4 =
             // 6.5. The reduced axes stay as 1 in the output.
             ints(m.node("ReduceMean", {"x"}, {"y"}), "axes", {2, 3});
         },
         {1, 2, 1, 1},
         {2.5f, 6.5f}},
        {"sum over channels",
         [](auto& m) { ints(m.node("ReduceSum", {"x"}, {"y"}), "axes", {-3}); },
         {1, 1, 2, 2},
         {6, 8, 10, 12}},
        {"asymmetric linear resize",
         [](auto& m) {
             auto& n = m.node("Resize", {"x"}, {"y"});
             text(n, "mode", "linear");
             // Output position i reads from i / 2, that is 0, 0.5, 1 and 1.5. The first row is
             // therefore 1, 1.5, 2 and then 2 again, because the neighbour beyond the edge is
             // taken as the edge itself. Another transformation mode would give different numbers.
             text(n, "coordinate_transformation_mode", "asymmetric");
             auto* a = n.add_attribute();
             a->set_name("scales");
             a->set_type(onnx::AttributeProto::FLOATS);
             for (float v : {1.0f, 1.0f, 2.0f, 2.0f})
                 a->add_floats(v);
         },
         {1, 2, 4, 4},
         {1, 1.5f, 2, 2, 2, 2.5f, 3, 3, 3, 3.5f, 4, 4, 3, 3.5f, 4, 4,
          5, 5.5f, 6, 6, 6, 6.5f, 7, 7, 7, 7.5f, 8, 8, 7, 7.5f, 8, 8}},
        {"nearest upsampling",
         [](auto& m) {
             auto& n = m.node("Upsample", {"x"}, {"y"});
             // Without interpolation each value is repeated twice along both sides.
             text(n, "mode", "nearest");
             auto* a = n.add_attribute();
             a->set_name("scales");
             a->set_type(onnx::AttributeProto::FLOATS);
             for (float v : {1.0f, 1.0f, 2.0f, 2.0f})
                 a->add_floats(v);
         },
         {1, 2, 4, 4},
         {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4, 5, 5, 6, 6, 5, 5, 6, 6, 7, 7, 8, 8, 7, 7, 8, 8}},
    };
    for (const auto& c : cases) {
        OnnxModel m;
        // The declared output carries the expected dims, and the run below checks that the engine
        // arrives at the same ones.
        m.input("x", {1, 2, 2, 2}).output("y", c.dims);
        c.build(m);
        const auto out = runEngine(convertOnnx(m.model), {{"x", {{1, 2, 2, 2}, x}}}, {"y"});
        EXPECT_EQ(out.at("y").dims, c.dims) << c.what;
        EXPECT_EQ(out.at("y").values, c.expected) << c.what;
    }
}

TEST(OnnxBatchNormFusing, FusedRunsLikeUnfused) {
    // linear adds the layer that the normalisation follows; it must write to "l", the name that
    // the node in the loop reads. Both kinds have 4 outputs, which fits the four values of each
    // parameter.
    const struct {
        const char* what;
        std::function<void(OnnxModel&)> linear;  // x -> l
        std::vector<std::int64_t> in, out;
    } cases[] = {
        {"conv without bias",
         [](auto& m) {
             std::vector<float> w(4 * 2 * 9);
             for (std::size_t i = 0; i < w.size(); ++i)
                 w[i] = static_cast<float>(i % 5) * 0.25f - 0.5f;
             // Outputs are the first dimension of a convolution kernel but the last of the [8, 4]
             // weight below, so fusing has to scale along a different axis in each case. The fill
             // differs between outputs, so scaling the wrong axis would show.
             m.initializer("w", {4, 2, 3, 3}, w);
             auto& n = m.node("Conv", {"x", "w"}, {"l"});
             ints(n, "kernel_shape", {3, 3});
             ints(n, "strides", {1, 1});
             ints(n, "pads", {1, 1, 1, 1});
         },
         {1, 2, 6, 6},
         {1, 4, 6, 6}},
        {"matmul over a [K, N] weight",
         [](auto& m) {
             std::vector<float> w(8 * 4);
             for (std::size_t i = 0; i < w.size(); ++i)
                 w[i] = static_cast<float>(i % 7) * 0.25f - 0.75f;
             m.initializer("w", {8, 4}, w).initializer("b", {4}, {0.5f, -0.5f, 1, 0});
             m.node("Gemm", {"x", "w", "b"}, {"l"});
         },
         {1, 8},
         {1, 4}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<float>> results;
        for (bool fuse : {false, true}) {
            OnnxModel m;
            m.input("x", c.in).output("y", c.out);
            c.linear(m);
            // Normalisation is gamma * (l - mean) / sqrt(var + epsilon) + beta. For channel 3 that
            // is 3 * (l + 1) / 2 + 0.25 = 1.5 * l + 1.75, leaving out the small epsilon: the
            // factor goes into the weights, the rest into the bias.
            m.initializer("gamma", {4}, {2, 0.5f, 1, 3}).initializer("beta", {4}, {1, 0, -1, 0.25f});
            m.initializer("mean", {4}, {0.5f, 0, 1, -1}).initializer("var", {4}, {3, 1, 0.25f, 4});
            m.node("BatchNormalization", {"l", "gamma", "beta", "mean", "var"}, {"y"});
            std::istringstream stream(m.model.SerializeAsString());
            ModelConverter converter(Backend::ONNX, Backend::DarIDO);
            ConversionParams params;
            params.fuseLayers = fuse;
            auto network = converter.Convert(stream, {}, params);
            auto& engine = dynamic_cast<Network::Darido&>(*network);
            // Without this count the comparison could pass with nothing fused, since two unfused
            // runs agree as well.
            EXPECT_EQ(engine.GetNetParameter()->layers_size(), fuse ? 1 : 2) << c.what;
            // The number of values without the batch: 2 * 6 * 6 = 72 for the convolution and 8 for
            // the product, which has no sides.
            std::vector<float> x(static_cast<std::size_t>(c.in[1] * (c.in.size() > 2 ? c.in[2] * c.in[3] : 1)));
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] = static_cast<float>(i % 9) * 0.125f - 0.5f;
            results.push_back(runEngine(engine.GetSerializedNetParameter(), {{"x", {c.in, x}}}, {"y"}).at("y").values);
        }
        // Fatal, because the loop below uses the size of the first result to index the second.
        ASSERT_EQ(results[0].size(), results[1].size());
        for (std::size_t i = 0; i < results[0].size(); ++i)
            EXPECT_NEAR(results[1][i], results[0][i], 1e-2 * (1 + std::fabs(results[0][i]))) << c.what << " " << i;
    }
}

TEST(OnnxBatchNormFusing, GraphsAndRefusals) {
    OnnxModel m;
    m.input("x", {1, 2, 4, 4}).output("y", {1, 2, 4, 4});
    m.initializer("w", {2, 2, 1, 1}, {1, 0, 0, 1});
    m.initializer("g", {2}, {1, 1}).initializer("b", {2}, {0, 0}).initializer("v", {2}, {1, 1});
    m.node("Conv", {"x", "w"}, {"c"});
    // The mean comes out of a node and is not known before the model runs, so it cannot be folded
    // into the weights.
    m.node("Relu", {"x"}, {"mean"});
    m.node("BatchNormalization", {"c", "g", "b", "mean", "v"}, {"y"});
    EXPECT_EQ(messageOf([&] { ::ZavaVid::OnnxModelOptimizer(true).Optimize(m.model); }),
              "The ONNX model's batch normalization layer means are expected to be stored as ONNX initializers");

    // A missing parameter is named before a badly shaped one is.
    OnnxModel order;
    order.input("x", {1, 2, 4, 4}).output("y", {1, 2, 4, 4});
    order.initializer("w", {2, 2, 1, 1}, {1, 0, 0, 1});
    // The scale has two dimensions where one is expected, and the bias is made by a node. The
    // message about the bias shows that the presence of the parameters is settled before their
    // shapes.
    order.initializer("g", {1, 2}, {1, 1}).initializer("m", {2}, {0, 0}).initializer("v", {2}, {1, 1});
    order.node("Conv", {"x", "w"}, {"c"});
    order.node("Relu", {"x"}, {"b"});
    order.node("BatchNormalization", {"c", "g", "b", "m", "v"}, {"y"});
    EXPECT_EQ(messageOf([&] { ::ZavaVid::OnnxModelOptimizer(true).Optimize(order.model); }),
              "The ONNX model's batch normalization layer biases are expected to be stored as ONNX initializers");

    // The values are read after the weights and biases are found: a scale without data
    // beside weights that are no initializer gives the weights' refusal.
    OnnxModel late;
    late.input("x", {1, 2, 4, 4}).output("y", {1, 2, 4, 4});
    // "g" claims two values but stores none, which goes unnoticed until its data is read.
    late.initializer("g", {2}, {}).initializer("b", {2}, {0, 0}).initializer("m", {2}, {0, 0});
    late.initializer("v", {2}, {1, 1});
    late.node("Relu", {"x"}, {"w"});
    late.node("Conv", {"x", "w"}, {"c"});
    late.node("BatchNormalization", {"c", "g", "b", "m", "v"}, {"y"});
    EXPECT_EQ(messageOf([&] { ::ZavaVid::OnnxModelOptimizer(true).Optimize(late.model); }),
              "The ONNX model's weights are expected to be stored as ONNX initializers");
    // With "w" now an initializer the search for weights succeeds, so the scale without data is
    // the next thing to fail.
    late.graph().mutable_node(0)->set_op_type("Identity");
    late.initializer("w", {2, 2, 1, 1}, {1, 0, 0, 1});
    EXPECT_EQ(messageOf([&] { ::ZavaVid::OnnxModelOptimizer(true).Optimize(late.model); }),
              "ONNX tensor does not have neither raw data nor float data");

    // A parameter the node does not list is refused as one that is no initializer; behind a
    // Relu the same node is left without a check.
    for (const char* producer : {"Conv", "Relu"}) {
        OnnxModel few;
        few.input("x", {1, 2, 4, 4}).output("y", {1, 2, 4, 4});
        few.initializer("w", {2, 2, 1, 1}, {1, 0, 0, 1});
        few.initializer("g", {2}, {1, 1}).initializer("b", {2}, {0, 0}).initializer("m", {2}, {0, 0});
        few.node(producer, {"x", "w"}, {"c"});
        // Four inputs instead of five: the variance is absent, and the optimizer must not read an
        // input beyond the end of the list.
        few.node("BatchNormalization", {"c", "g", "b", "m"}, {"y"});
        EXPECT_EQ(
            messageOf([&] { ::ZavaVid::OnnxModelOptimizer(true).Optimize(few.model); }),
            std::string(producer) == "Conv"
                ? "The ONNX model's batch normalization layer variances are expected to be stored as ONNX initializers"
                : "no exception")
            << producer;
    }

    // Read elsewhere too: left alone.
    OnnxModel shared;
    shared.input("x", {1, 2, 4, 4}).output("y", {1, 2, 4, 4});
    shared.initializer("w", {2, 2, 1, 1}, {1, 0, 0, 1});
    shared.initializer("g", {2}, {1, 1}).initializer("b", {2}, {0, 0}).initializer("v", {2}, {1, 1});
    shared.node("Conv", {"x", "w"}, {"c"});
    shared.node("BatchNormalization", {"c", "g", "b", "b", "v"}, {"y"});
    // A second reader of "c". Folding the normalisation into the convolution would hand this Relu
    // scaled values, so the three nodes have to stay.
    shared.node("Relu", {"c"}, {"r"});
    ::ZavaVid::OnnxModelOptimizer(true).Optimize(shared.model);
    EXPECT_EQ(shared.graph().node_size(), 3);

    OnnxModel fused;
    fused.input("x", {1, 2, 4, 4}).output("y", {1, 2, 4, 4});
    fused.initializer("w", {2, 2, 1, 1}, {1, 0, 0, 1});
    fused.initializer("g", {2}, {2, 2})
        .initializer("b", {2}, {1, 1})
        .initializer("m", {2}, {0, 0})
        .initializer("v", {2}, {3, 3});
    fused.node("Conv", {"x", "w"}, {"c"});
    auto& bn = fused.node("BatchNormalization", {"c", "g", "b", "m", "v"}, {"y"});
    // Makes the numbers even: sqrt(3 + 1) = 2 and the scale is 2, so the weight factor is 1, and
    // the bias is 1 - 0 * 1 = 1. With an ignored epsilon the factor would be 2 / sqrt(3).
    real(bn, "epsilon", 1);
    ::ZavaVid::OnnxModelOptimizer(true).Optimize(fused.model);
    ASSERT_EQ(fused.graph().node_size(), 1);
    const auto& conv = fused.graph().node(0);
    // The convolution takes over the normalisation's output name, so later readers and the graph's
    // own output need no change.
    EXPECT_EQ(conv.output(0), "y");
    ASSERT_EQ(conv.input_size(), 3);
    // The convolution had no bias, so fusing adds one named after the output.
    EXPECT_EQ(conv.input(2), "y_batchnorm_bias");
    // The new bias is expected at the end of the list, where an appended initializer goes.
    const auto& bias = fused.graph().initializer(fused.graph().initializer_size() - 1);
    EXPECT_EQ(std::vector<float>(bias.float_data().begin(), bias.float_data().end()), (std::vector<float>{1, 1}));
}
