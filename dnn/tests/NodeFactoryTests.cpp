/*
 * Checks how the factory picks a node by its type name and which layers it turns away. Each layer
 * is built through a fresh NodeHarness, and thrownMessage turns the outcome into a string, empty
 * when the build succeeds. The tests then compare that string, so the wording of the exceptions is
 * part of what is fixed here. No node is run.
 */
#include "dnn/NodeFactory.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/NodeHarness.h"

namespace dnn {
namespace {

using namespace dnn::testing;
using Layer = protobuf_dnn::LayerParameter;

// The 53 layer type names of the factory table, in table order.
const char* const TYPE_NAMES[] = {
    "batchnorm",    "conv",       "concat",    "const",       "resize",
    "const_v2",     "deconv",     "depthconv", "depthdeconv", "dropout",
    "eltwise",      "flat",       "gconv",     "gridsample",  "reshape",
    "innerproduct", "lrn",        "pad",       "pool",        "reduce",
    "relu",         "softmax",    "argmax",    "argmin",      "slicemax",
    "permute",      "relu6",      "prelu",     "sigmoid",     "tanh",
    "slice",        "slicerange", "mvn",       "sqrt",        "rsqrt",
    "inverse",      "power",      "exp",       "log",         "abs",
    "sin",          "cos",        "linear",    "elu",         "thresholdedrelu",
    "softsign",     "softplus",   "threshold", "layernorm",   "rnn",
    "embedding",    "dequantize", "quantize",
};

TEST(NodeFactoryTest, EveryTypeNameOfTheTableHasAFactory) {
    // A set drops duplicates, so a name entered twice would bring the size below 53 even though
    // the table still had 53 entries.
    EXPECT_EQ(std::set<std::string>(std::begin(TYPE_NAMES), std::end(TYPE_NAMES)).size(), 53u);
    // The start of the message for an unknown type; the type, \" name: \" and the layer's name
    // follow it.
    const std::string notFound = "new_node_from_proto(): Couldn't find a factory function for node ";
    for (const std::string type : TYPE_NAMES) {
        Layer l;
        l.set_type(type);
        l.set_name("n");
        // Factories may refuse a layer without blobs, but none may be missing.
        const std::string message = thrownMessage([&] { NodeHarness().build(l); });
        // Other refusals pass, as does an empty message from a successful build. Only the text for
        // a missing factory fails the test.
        EXPECT_EQ(message.find(notFound), std::string::npos) << type << ": " << message;
    }
    // Names are compared exactly: another case or a longer name is no type.
    for (const std::string type : {"Conv", "convolution"}) {
        Layer unknown;
        unknown.set_type(type);
        unknown.set_name("n");
        // Here the whole message is compared, for instance the prefix followed by \"Conv name:
        // n\".
        EXPECT_EQ(thrownMessage([&] { NodeHarness().build(unknown); }), notFound + type + " name: n");
    }
}

// The refusal of every factory that reads the compression method, word for word.
TEST(NodeFactoryTest, CompressionRefusalsWordForWord) {
    // Shared by the four types at the end of the table. The comparison is exact, so a change of
    // wording in a factory needs the same change here.
    const std::string linearOnly =
        "Couldn't find a factory fuction for node using compression method other than Linear Symmetric Unsigned";
    const struct {
        const char* type;
        Layer::CompressionMethod method;
        std::string message;
    } cases[] = {
        {"deconv", Layer::LEGACY_COMPRESSION,
         "new_deconvnode_from_proto: Couldn't find a factory fuction for deconv node using compression method other "
         "than kmeans"},
        {"depthconv", Layer::LEGACY_COMPRESSION,
         "new_depthconvnode_from_proto: Couldn't find a factory fuction for depthconv node using compression method "
         "other than kmeans"},
        {"depthdeconv", Layer::LEGACY_COMPRESSION,
         "new_depthdeconvnode_from_proto: Couldn't find a factory fuction for depthdeconv node using compression "
         "method other than kmeans"},
        {"concat", Layer::KMEANS_COMPRESSION, linearOnly},
        {"flat", Layer::LEGACY_COMPRESSION, linearOnly},
        {"prelu", Layer::KMEANS_COMPRESSION, linearOnly},
        {"resize", Layer::KMEANS_COMPRESSION, linearOnly},
    };
    // One layer carries the fields of several types, such as a kernel size and a resize ratio, so
    // that the compression method is what gets refused. The blob claims 2 x 1 x 3 x 3 = 18 values
    // but holds one: a factory that complained about that first would give another message and
    // fail.
    for (const auto& t : cases) {
        Layer l;
        l.set_type(t.type);
        l.set_num_output(2);
        l.set_kernelsize(3);
        l.set_resize_ratio(2.0f);
        l.set_is_compressed(true);
        l.set_compression_method(t.method);
        auto* b = l.add_blobs();
        b->set_num(2);
        b->set_channels(1);
        b->set_height(3);
        b->set_width(3);
        b->add_data(0.5f);
        EXPECT_EQ(thrownMessage([&] { NodeHarness().build(l); }), t.message) << t.type;
    }
}

// QNNPACK reads a quantised layer's bias as 32-bit integers: a bias blob of packed halves
// is refused at build rather than added as integer bits.
TEST(NodeFactoryTest, QuantisedLayersNeedAnIntegerBias) {
    for (const char* type : {"conv", "depthconv", "innerproduct"}) {
        SCOPED_TRACE(type);
        Layer l;
        l.set_type(type);
        l.set_name("q");
        l.set_num_output(2);
        l.set_kernelsize(1);
        l.set_is_compressed(true);
        l.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
        l.set_output_scale(0.1f);
        auto* w = l.add_blobs();
        setDims(w, 2, 1, 1, 1);
        // Two outputs with one weight each, which suits all three types with a kernel of 1.
        setQuantized(w, {130, 140}, 0.01f, 128);
        auto* b = l.add_blobs();
        setDims(b, 1, 2, 1, 1);
        packHalves(b, {0.5f, -0.5f});
        // The message names the factory, not the type: \"conv\" gives new_convnode_from_proto, but
        // \"innerproduct\" gives new_neuronnode_from_proto.
        const std::string factory = std::string(type) == "innerproduct" ? "neuronnode" : std::string(type) + "node";
        EXPECT_EQ(thrownMessage([&] { NodeHarness().build(l); }),
                  "new_" + factory + "_from_proto: quantised layer q needs a 32-bit integer bias");
        // The same layer is kept and just its bias is replaced, so the kind of bias is what
        // separates the refusal above from the acceptance below. The old data must go first, or
        // the halves would stay in the blob.
        b->clear_data();
        setIntBias(b, {5, -5}, 0.001f);
        EXPECT_EQ(thrownMessage([&] { NodeHarness().build(l); }), "");
    }
}

}  // namespace
}  // namespace dnn
