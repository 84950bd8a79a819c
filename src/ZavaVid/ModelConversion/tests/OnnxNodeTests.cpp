/*
 * Runs the ONNX node test data through the converter and the engine, one parameterized test per
 * entry of CASES. The test loads a model, turns the graph inputs beyond the data inputs into
 * constants and converts the result. A case either throws a message that starts with its refusal
 * text, or converts and must reproduce the stored output within its tolerance. Without the
 * installed test data the cases are skipped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "OnnxHarness.h"

using namespace ZavaVidConversionTest;

namespace {
const char* NODE_TESTS = "/usr/share/libonnx-testdata/data/node/";

struct NodeCase {
    // Also the directory name under NODE_TESTS; the test's own name is this text without its first
    // five characters.
    const char* name;
    // An element-wise case such as test_add has 2, so both operands stay graph inputs. A
    // convolution has 1, and its weights become constants.
    int dataInputs;              // the graph inputs after these become initializers
    // At 1e-4 an expected value of 9 may be off by 1e-3, and an expected 0 by 1e-4, so values near
    // zero do not need an exact match.
    double tolerance;            // relative: |d| <= tolerance * (1 + |e|)
    const char* refusal;         // empty: converts and matches; else the start of the refusal
    bool keepRank = false;       // axis-bound: a rank-3 input is not read as (C, H, W)
    bool constantNodes = false;  // the constants come from Constant nodes, not initializers
};

// Weights stored as half floats get the looser bound.
const NodeCase CASES[] = {
    {"test_conv_with_strides_padding", 1, 1e-2, ""},
    {"test_conv_with_autopad_same", 1, 1e-2,
     "ONNX model Conv layer converter only supports SAME_LOWER padding with stride 1"},
    {"test_convtranspose_pads", 1, 1e-2, "ONNX model ConvTranspose layer converter only supports same stride"},
    {"test_convtranspose", 1, 1e-2, "ONNX model ConvTranspose layer stride must be specified"},
    {"test_maxpool_2d_default", 1, 1e-4, ""},
    {"test_maxpool_2d_pads", 1, 1e-4, ""},
    {"test_maxpool_2d_strides", 1, 1e-4, ""},
    {"test_maxpool_2d_same_upper", 1, 1e-4,
     "ONNX model pooling layer converter does not support padding mode SAME_UPPER"},
    {"test_averagepool_2d_default", 1, 1e-4, ""},
    {"test_globalaveragepool", 1, 1e-4, ""},
    {"test_relu", 1, 1e-4, ""},
    {"test_leakyrelu", 1, 1e-4, ""},
    {"test_sigmoid", 1, 1e-4, ""},
    {"test_tanh", 1, 1e-4, ""},
    {"test_elu", 1, 1e-4, ""},
    {"test_softplus", 1, 1e-4, ""},
    {"test_softsign", 1, 1e-4, ""},
    {"test_exp", 1, 1e-4, ""},
    {"test_log", 1, 1e-4, ""},
    {"test_sqrt", 1, 1e-4, ""},
    {"test_abs", 1, 1e-4, ""},
    {"test_reciprocal", 1, 1e-4, ""},
    {"test_sin", 1, 1e-4, ""},
    {"test_cos", 1, 1e-4, ""},
    {"test_clip", 1, 1e-4, "The ONNX model's relu6 node min value must be 0.0", false, true},
    {"test_prelu_broadcast", 1, 1e-4, "The ONNX model converter only supports prelu with slope along channel axis"},
    {"test_add", 2, 1e-4, ""},
    {"test_add_bcast", 2, 1e-4, "Shape mismatch in element-wise layer"},
    {"test_sub", 2, 1e-4, ""},
    {"test_mul", 2, 1e-4, ""},
    {"test_div", 2, 1e-4, ""},
    {"test_max_two_inputs", 2, 1e-4, ""},
    {"test_min_two_inputs", 2, 1e-4, ""},
    {"test_sum_two_inputs", 2, 1e-4, ""},
    // Both carry their bias as (1, N); the converter reads a bias of one dimension only.
    {"test_gemm_default_vector_bias", 1, 1e-2, "The ONNX model's tensor dimension is incorrect."},
    {"test_gemm_transposeB", 1, 1e-2, "The ONNX model's tensor dimension is incorrect."},
    {"test_batchnorm_example", 1, 1e-4, ""},
    {"test_batchnorm_epsilon", 1, 1e-4, ""},
    {"test_instancenorm_example", 1, 1e-4,
     "The ONNX model's Instance Normalization node must have only 'epsilon' attribute"},
    {"test_softmax_axis_1", 1, 1e-4, "The ONNX network's input 'x' should have rank 4", true},
    {"test_concat_2d_axis_1", 2, 1e-4, ""},
    {"test_flatten_axis1", 1, 1e-4, "Flatten layer converter only supports tensors with the channel equal to 1"},
    {"test_reshape_reduced_dims", 1, 1e-4, "Reshape layer converter only supports tensors with the channel equal to 1"},
    {"test_slice", 1, 1e-4, "Slice layer 'starts' attribute supports one axis only", false, true},
    {"test_split_equal_parts_2d", 1, 1e-4, "The number of output shapes doesn't match the number of outputs"},
    {"test_reduce_mean_keepdims_example", 1, 1e-4, "The ONNX network's input 'data' should have rank 4", true},
    {"test_reduce_sum_keepdims_example", 1, 1e-4,
     "Onnx model reduce layer only supports reduction axis along B (batch)"},
    {"test_resize_upsample_scales_nearest", 1, 1e-4,
     "Only equal spatial upsampling scales for upsampling layers are supported"},
    {"test_resize_upsample_scales_linear", 1, 1e-4,
     "ONNX model's upsampling layer converter supports linear resizing only with align_corners"},
    {"test_upsample_nearest", 1, 1e-4, "Only equal spatial upsampling scales for upsampling layers are supported"},
    {"test_gridsample", 2, 1e-4,
     "ONNX model grid sample layer converter does not support attribute called align_corners"},
    {"test_constant_pad", 1, 1e-4, "ONNX model padding layer converter only supports zero constant value", false, true},
    {"test_reflect_pad", 1, 1e-4, "Onnx network input 'x' should have float data type"},
    {"test_edge_pad", 1, 1e-4, "Onnx network input 'x' should have float data type"},
};

onnx::TensorProto readTensor(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    onnx::TensorProto t;
    // A function that returns a value cannot use ASSERT_TRUE, which returns void. A failed parse
    // marks the test as failed, and the caller goes on with whatever was read.
    EXPECT_TRUE(t.ParseFromIstream(&file)) << path;
    return t;
}

// Rank-3 values are read as (C, H, W) of one batch: the layout of every case here.
void liftRank3(onnx::ValueInfoProto& value) {
    auto* shape = value.mutable_type()->mutable_tensor_type()->mutable_shape();
    if (shape->dim_size() != 3)
        return;
    // The new shape is built apart because a repeated field has no insertion at the front. Dims
    // (3, 4, 5) become (1, 3, 4, 5), the same widening that nchwDims applies to the values.
    onnx::TensorShapeProto lifted;
    lifted.add_dim()->set_dim_value(1);
    for (const auto& d : shape->dim())
        *lifted.add_dim() = d;
    *shape = lifted;
}

class OnnxNodeTest : public ::testing::TestWithParam<NodeCase> {};
}  // namespace

TEST_P(OnnxNodeTest, ConvertsAndMatchesOrIsRefused) {
    const NodeCase& c = GetParam();
    const std::filesystem::path dir = std::filesystem::path(NODE_TESTS) / c.name;
    if (!std::filesystem::exists(dir / "model.onnx"))
        GTEST_SKIP() << "libonnx-testdata is not installed";
    onnx::ModelProto model;
    {
        std::ifstream file(dir / "model.onnx", std::ios::binary);
        ASSERT_TRUE(model.ParseFromIstream(&file));
    }
    auto* graph = model.mutable_graph();
    std::map<std::string, NchwTensor> inputs;
    // Collects the data inputs that will replace the graph's input list. Inputs turned into
    // constants must leave that list, since runEngine supplies values only for the names in
    // inputs.
    google::protobuf::RepeatedPtrField<onnx::ValueInfoProto> kept;
    google::protobuf::RepeatedPtrField<onnx::NodeProto> constants;
    for (int i = 0; i < graph->input_size(); ++i) {
        onnx::TensorProto t = readTensor(dir / "test_data_set_0" / ("input_" + std::to_string(i) + ".pb"));
        if (i < c.dataInputs) {
            // The graph's input is lifted in place before it is copied to kept, so the declared
            // shape agrees with the widened tensor that runEngine builds.
            if (!c.keepRank)
                liftRank3(*graph->mutable_input(i));
            inputs.emplace(graph->input(i).name(), fromOnnx(t));
            *kept.Add() = graph->input(i);
        } else if (c.constantNodes) {
            // The node's output takes the name of the graph input it replaces, so the nodes that
            // read it need no change.
            onnx::NodeProto constant;
            constant.set_op_type("Constant");
            constant.add_output(graph->input(i).name());
            auto* value = constant.add_attribute();
            value->set_name("value");
            value->set_type(onnx::AttributeProto::TENSOR);
            *value->mutable_t() = t;
            *constants.Add() = std::move(constant);
        } else {
            // Initializers are bound by name, so the tensor must carry the input's name and not
            // whatever name the data file gave it.
            t.set_name(graph->input(i).name());
            *graph->add_initializer() = t;
        }
    }
    *graph->mutable_input() = kept;
    // MergeFrom appends the graph's nodes after the new constants. ONNX requires nodes in
    // topological order, so a Constant placed behind its reader would make the graph invalid.
    constants.MergeFrom(graph->node());  // the constants go before their readers
    *graph->mutable_node() = constants;
    for (auto& output : *graph->mutable_output())
        if (!c.keepRank)
            liftRank3(output);

    std::string engine;
    // Only the conversion is inside the try block. An exception while the engine loads or runs the
    // model is not taken for a refusal and fails the test.
    try {
        engine = convertOnnx(model);
    } catch (const std::exception& e) {
        // A throw from a case with an empty refusal text fails here and prints the message.
        // Without this check the prefix test below would pass, because an empty prefix matches any
        // message.
        ASSERT_NE(std::string(c.refusal), "") << e.what();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test, and details that follow the listed text do not matter.
        EXPECT_EQ(std::string(e.what()).rfind(c.refusal, 0), 0u) << e.what();
        return;
    }
    ASSERT_EQ(std::string(c.refusal), "") << "converted a case that should be refused";
    const std::string outputName = graph->output(0).name();
    const auto results = runEngine(engine, inputs, {outputName});
    const NchwTensor expected = fromOnnx(readTensor(dir / "test_data_set_0" / "output_0.pb"));
    const NchwTensor& actual = results.at(outputName);
    // The dims must agree before the loop, which indexes the actual values by the expected count.
    // The engine reports four dims, so an expected (3, 4) is compared as (3, 4, 1, 1).
    ASSERT_EQ(actual.dims, nchwDims(expected.dims));
    // ASSERT stops at the first element that differs, which keeps a wrong result from printing a
    // line per element. A NaN difference fails too, as no comparison with NaN is true.
    for (std::size_t i = 0; i < expected.values.size(); ++i)
        ASSERT_LE(std::fabs(actual.values[i] - expected.values[i]), c.tolerance * (1 + std::fabs(expected.values[i])))
            << "element " << i;
}

// Dropping the first five characters turns test_relu into the suffix relu. GoogleTest needs these
// suffixes to be unique and made of letters, digits and underscores, so a new case must keep to
// that.
INSTANTIATE_TEST_SUITE_P(NodeTests, OnnxNodeTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name).substr(5); });
