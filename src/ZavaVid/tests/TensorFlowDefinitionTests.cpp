/*
 * Builds TensorFlow graphs node by node and loads them through LoadNetworkDefinition, to check
 * which nodes become the network's inputs and outputs and which graphs are refused. Placeholders
 * become inputs, described by their dtype and shape attributes, and layers that no other layer
 * consumes become outputs. node and setShape write the graph, and load passes it through its
 * serialized bytes, as a model file would arrive.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/TensorFlowNetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"
#include "tensorflow/graph.pb.h"

using namespace ZavaVid;

namespace {
tensorflow::NodeDef* node(tensorflow::GraphDef& g, const std::string& name, const std::string& op,
                          std::vector<std::string> inputs = {}) {
    auto* n = g.add_node();
    n->set_name(name);
    n->set_op(op);
    for (auto& i : inputs)
        n->add_input(i);
    return n;
}

void setShape(tensorflow::NodeDef* n, std::vector<long> dims) {
    // Indexing the attribute map creates a missing entry, and mutable_shape makes the shape the
    // value it holds.
    auto* shape = (*n->mutable_attr())["shape"].mutable_shape();
    for (long d : dims)
        shape->add_dim()->set_size(d);
}

std::shared_ptr<NetworkDefinition> load(const tensorflow::GraphDef& g) {
    std::istringstream stream(g.SerializeAsString());
    return LoadNetworkDefinition(stream, Backend::TensorFlow, false);
}
}  // namespace

TEST(ZavaVidTensorFlowDefinition, PlaceholdersInUnconsumedNodesOutBiasBelongsToItsNode) {
    tensorflow::GraphDef g;
    auto* x = node(g, "x:0", "Placeholder");
    // Dimensions are batch, height, width, channels here, so {-1, 128, 64, 3} is reported as width
    // 64, height 128, 3 channels, with the unknown batch as 1. The ":0" of the node's name is
    // dropped from the reported one.
    setShape(x, {-1, 128, 64, 3});
    (*x->mutable_attr())["dtype"].set_type(tensorflow::DT_FLOAT);
    node(g, "w", "Const");
    node(g, "c", "Conv2D", {"x:0", "w"});
    node(g, "bias", "Const");
    // A BiasAdd counts as part of the layer it reads: c stays an output although b reads it, and b
    // is not reported although nothing reads it.
    node(g, "b", "BiasAdd", {"c:0", "bias"});
    auto definition = load(g);
    ASSERT_EQ(definition->GetInputs().size(), 1u);
    EXPECT_EQ(definition->GetInputs()[0].name, "x");
    EXPECT_EQ(definition->GetInputs()[0].shape, (TensorShape{64, 128, 3, 1}));
    ASSERT_EQ(definition->GetOutputs().size(), 1u);
    EXPECT_EQ(definition->GetOutputs()[0].name, "c");
    EXPECT_TRUE(definition->GetOutputs()[0].shape.IsUnspecified());
}

// A crafted graph's BiasAdd without its bias consumes nothing instead of reading past its inputs.
TEST(ZavaVidTensorFlowDefinition, ABiasAddWithoutItsBiasConsumesNothing) {
    tensorflow::GraphDef g;
    auto* x = node(g, "x", "Placeholder");
    setShape(x, {1, 8, 8, 3});
    (*x->mutable_attr())["dtype"].set_type(tensorflow::DT_FLOAT);
    node(g, "w", "Const");
    node(g, "c", "Conv2D", {"x", "w"});
    node(g, "b", "BiasAdd", {"c"});
    auto definition = load(g);
    ASSERT_EQ(definition->GetOutputs().size(), 1u);
    EXPECT_EQ(definition->GetOutputs()[0].name, "c");
}

TEST(ZavaVidTensorFlowDefinition, RefusalsWordForWord) {
    struct Case {
        std::function<void(tensorflow::NodeDef*)> setup;
        const char* message;
    };
    // Each setup works on a Placeholder with neither attribute set. The first case is refused for
    // its type before its absent shape matters, while the others get as far as the shape, so an
    // absent dtype is let through. In the last case the attribute holds an integer; reading it as
    // a shape gives the empty default, which has no dimensions.
    const Case cases[] = {
        {[](tensorflow::NodeDef* n) { (*n->mutable_attr())["dtype"].set_type(tensorflow::DT_INT32); },
         "The TensorFlow model's input 'x' data type must be float"},
        {[](tensorflow::NodeDef* n) { (*n->mutable_attr())["shape"].mutable_shape()->set_unknown_rank(true); },
         "Unknown rank is not supported for the TensorFlow model's input 'x'"},
        {[](tensorflow::NodeDef* n) {
             setShape(n, {1, 2, 3});
         },
         "The TensorFlow model's input 'x' must be 4-dimensional"},
        {[](tensorflow::NodeDef* n) {
             setShape(n, {1, 0, 3, 3});
         },
         "The TensorFlow model's input 'x' shape contains invalid value 0"},
        {[](tensorflow::NodeDef* n) { (*n->mutable_attr())["shape"].set_i(4); },
         "The TensorFlow model's input 'x' must be 4-dimensional"},
    };
    for (const Case& c : cases) {
        tensorflow::GraphDef g;
        c.setup(node(g, "x", "Placeholder"));
        try {
            load(g);
            // Reached when the load does not throw. ADD_FAILURE lets the loop go on to the
            // remaining cases.
            ADD_FAILURE() << c.message;
        } catch (const UserVisibleException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    std::istringstream garbage("\x0a\xff\xff\xff");
    EXPECT_THROW(LoadNetworkDefinition(garbage, Backend::TensorFlow, false), UserVisibleException);
}
