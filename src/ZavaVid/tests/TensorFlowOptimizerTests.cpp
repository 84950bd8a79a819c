// The TensorFlow optimiser's clean-up rewrites: graphs before and after.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/TensorFlowNetworkDefinition.h"
#include "tensorflow/graph.pb.h"

using namespace ZavaVid;

namespace {
// Returns a reference into g, so a test can set attributes on the new node at once. Input order
// matters: Split, for one, takes its axis before its data.
tensorflow::NodeDef& add(tensorflow::GraphDef& g, const std::string& name, const std::string& op,
                         std::vector<std::string> inputs = {}) {
    auto* n = g.add_node();
    n->set_name(name);
    n->set_op(op);
    for (auto& i : inputs)
        n->add_input(i);
    return *n;
}

// A rank-1 constant whose single extent is the number of values, so shape and stored values agree.
// The type is set on the node and again on the tensor, which are separate fields.
tensorflow::NodeDef& intConstant(tensorflow::GraphDef& g, const std::string& name, std::vector<int> values) {
    auto& n = add(g, name, "Const");
    (*n.mutable_attr())["dtype"].set_type(tensorflow::DT_INT32);
    auto* t = (*n.mutable_attr())["value"].mutable_tensor();
    t->set_dtype(tensorflow::DT_INT32);
    t->mutable_tensor_shape()->add_dim()->set_size(static_cast<std::int64_t>(values.size()));
    for (int v : values)
        t->add_int_val(v);
    return n;
}

// Names in graph order, so comparing the whole list pins down which nodes were removed, which were
// added and where they ended up.
std::vector<std::string> names(const tensorflow::GraphDef& g) {
    std::vector<std::string> out;
    for (const auto& n : g.node())
        out.push_back(n.name());
    return out;
}

const tensorflow::NodeDef& named(const tensorflow::GraphDef& g, const std::string& name) {
    for (const auto& n : g.node())
        if (n.name() == name)
            return n;
    throw std::runtime_error("no node " + name);
}

std::vector<std::string> inputs(const tensorflow::GraphDef& g, const std::string& name) {
    const auto& n = named(g, name);
    return {n.input().begin(), n.input().end()};
}

// Runs the clean-up with batch norm folding off. Tests that want a FusedBatchNorm folded build the
// optimiser with true instead.
void optimize(tensorflow::GraphDef& g) { TensorFlowModelOptimizer(false).Optimize(g); }

// Turns both of the library's exception types into their text. A std::out_of_range is neither, so
// tests that expect one use their own try block or EXPECT_THROW.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const UserVisibleException& e) {
        return e.what();
    } catch (const RuntimeException& e) {
        return e.what();
    }
    return "no exception";
}
}  // namespace

TEST(TensorFlowOptimizer, OneWaySplitsAndMeasuredReshapesAreBypassed) {
    tensorflow::GraphDef g;
    add(g, "x", "Placeholder");
    intConstant(g, "axis", {3});
    (*add(g, "one", "Split", {"axis", "x"}).mutable_attr())["num_split"].set_i(1);
    add(g, "shape", "Shape", {"one"});
    add(g, "same", "Reshape", {"one", "shape"});
    // A reshape to the picture's own packed extents.
    add(g, "measured", "Shape", {"same"});
    intConstant(g, "b", {0});
    intConstant(g, "e", {1});
    // The slice from 0 to 1 takes the batch extent out of the shape of "same", and Pack makes a
    // shape of it again. The target of "again" is therefore computed from its own input, which is
    // what lets that reshape be bypassed.
    add(g, "batch", "StridedSlice", {"measured", "b", "e"});
    add(g, "packed", "Pack", {"batch"});
    add(g, "again", "Reshape", {"same", "packed"});
    add(g, "relu", "Relu", {"again"});
    // Two-way splits and reshapes to constants stay.
    intConstant(g, "axis2", {3});
    (*add(g, "two", "Split", {"axis2", "relu"}).mutable_attr())["num_split"].set_i(2);
    intConstant(g, "target", {1, -1});
    add(g, "flat", "Reshape", {"two", "target"});
    optimize(g);
    // relu ends up reading x: "again", "same" and "one" are each replaced by the data they pass
    // on. The shape nodes and constants that served just those three go with them, while axis2 and
    // target stay because "two" and "flat" still read them.
    EXPECT_EQ(names(g), (std::vector<std::string>{"x", "relu", "axis2", "two", "target", "flat"}));
    EXPECT_EQ(inputs(g, "relu"), (std::vector<std::string>{"x"}));
    EXPECT_EQ(inputs(g, "two"), (std::vector<std::string>{"axis2", "relu"}));

    tensorflow::GraphDef missing;
    add(missing, "x", "Placeholder");
    add(missing, "split", "Split", {"x"});
    // A Split without its count is refused, not taken for a split into several parts.
    EXPECT_EQ(messageOf([&] { optimize(missing); }), "TensorFlow model Split layer must have attribute num_split.");
    // A part count that is no integer is no one-way split.
    tensorflow::GraphDef floatParts;
    add(floatParts, "x", "Placeholder");
    intConstant(floatParts, "axis", {3});
    (*add(floatParts, "split", "Split", {"axis", "x"}).mutable_attr())["num_split"].set_f(1);
    add(floatParts, "relu", "Relu", {"split"});
    optimize(floatParts);
    // Nothing was bypassed, so the axis constant is still read and stays as well.
    EXPECT_EQ(names(floatParts), (std::vector<std::string>{"x", "axis", "split", "relu"}));
    tensorflow::GraphDef three;
    add(three, "x", "Placeholder");
    add(three, "r", "Reshape", {"x"});
    EXPECT_EQ(messageOf([&] { optimize(three); }), "TensorFlow model reshape layer must have 2 inputs");
    // Inputs are looked up as whole texts: another output of a node names no node.
    tensorflow::GraphDef later;
    add(later, "x", "Placeholder");
    add(later, "shape_source", "Shape", {"x"});
    add(later, "r", "Reshape", {"x", "shape_source:1"});
    try {
        optimize(later);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
    }
}

TEST(TensorFlowOptimizer, ResizesReadTheirSlicedSizeAndQueuesBecomePlaceholders) {
    tensorflow::GraphDef g;
    auto& queue = add(g, "queue", "FIFOQueueV2");
    auto* shape = (*queue.mutable_attr())["shape"].mutable_list()->add_shape();
    // Describes one queue element, without a batch. The placeholder made from it gets an unknown
    // batch in front: {224, 224, 3} becomes {-1, 224, 224, 3}.
    for (int d : {224, 224, 3})
        shape->add_dim()->set_size(d);
    intConstant(g, "count", {8});
    add(g, "dequeue", "QueueDequeueManyV2", {"queue", "count"});
    intConstant(g, "sizes", {1, 256, 320, 3});
    intConstant(g, "b", {1});
    intConstant(g, "e", {3});
    // Takes entries 1 and 2 of {1, 256, 320, 3}, the end index 3 being excluded, which leaves the
    // height 256 and the width 320.
    add(g, "hw", "StridedSlice", {"sizes", "b", "e"});
    add(g, "big", "ResizeBilinear", {"dequeue", "hw"});
    optimize(g);
    // The queue keeps its name while its op changes, so "big" can read it directly once the
    // dequeue is gone. The slice is worked out ahead of time and its result stored in "sizes"
    // itself, which leaves count, b, e and hw without a reader.
    EXPECT_EQ(names(g), (std::vector<std::string>{"queue", "sizes", "big"}));
    const auto& placeholder = named(g, "queue");
    EXPECT_EQ(placeholder.op(), "Placeholder");
    std::vector<std::int64_t> dims;
    for (const auto& d : placeholder.attr().at("shape").shape().dim())
        dims.push_back(d.size());
    EXPECT_EQ(dims, (std::vector<std::int64_t>{-1, 224, 224, 3}));
    EXPECT_EQ(inputs(g, "big"), (std::vector<std::string>{"queue", "sizes"}));
    const auto& tensor = named(g, "sizes").attr().at("value").tensor();
    ASSERT_EQ(tensor.tensor_shape().dim_size(), 1);
    EXPECT_EQ(tensor.tensor_shape().dim(0).size(), 2);
    EXPECT_EQ(tensor.int_val_size(), 0) << "the old four values would contradict the shape";
    std::int32_t hw[2] = {};
    // The two values are stored as raw bytes. The size is asserted first, because the memcpy below
    // would read past a shorter string.
    ASSERT_EQ(tensor.tensor_content().size(), sizeof hw);
    std::memcpy(hw, tensor.tensor_content().data(), sizeof hw);
    EXPECT_EQ(hw[0], 256);
    EXPECT_EQ(hw[1], 320);

    // An element shape needs exactly three extents to become a picture with a batch in front; one
    // extent is refused.
    tensorflow::GraphDef flat;
    auto& bad = add(flat, "queue", "FIFOQueueV2");
    (*bad.mutable_attr())["shape"].mutable_list()->add_shape()->add_dim()->set_size(224);
    EXPECT_EQ(messageOf([&] { optimize(flat); }),
              "TensorFlow model Placeholder layer shape attribute must have 3 input");
}

namespace {
// The shape is given apart from the values, so two values can be stored as weights of shape {1, 1,
// 1, 2}. The values go into float_val, the field that floats reads back.
tensorflow::NodeDef& floatConstant(tensorflow::GraphDef& g, const std::string& name, std::vector<std::int64_t> dims,
                                   std::vector<float> values) {
    auto& n = add(g, name, "Const");
    (*n.mutable_attr())["dtype"].set_type(tensorflow::DT_FLOAT);
    auto* t = (*n.mutable_attr())["value"].mutable_tensor();
    t->set_dtype(tensorflow::DT_FLOAT);
    for (auto d : dims)
        t->mutable_tensor_shape()->add_dim()->set_size(d);
    for (float v : values)
        t->add_float_val(v);
    return n;
}

// Gives write access to a constant's tensor, for tests that change how a constant is stored after
// building it. Like named, it throws for an unknown name.
tensorflow::TensorProto& valueOf(tensorflow::GraphDef& g, const std::string& name) {
    for (auto& n : *g.mutable_node())
        if (n.name() == name)
            return *(*n.mutable_attr())["value"].mutable_tensor();
    throw std::runtime_error("no node " + name);
}

// Reads float_val and nothing else. A constant stored as raw tensor_content gives an empty list
// here, so tests of that form copy the bytes out themselves.
std::vector<float> floats(const tensorflow::GraphDef& g, const std::string& name) {
    const auto& t = named(g, name).attr().at("value").tensor();
    return {t.float_val().begin(), t.float_val().end()};
}

// x -> conv (1x1, two output channels, weights 5 and 7) [-> BiasAdd with b].
tensorflow::GraphDef convolution(bool withBias) {
    tensorflow::GraphDef g;
    add(g, "x", "Placeholder");
    // The last extent of Conv2D weights is the number of output channels. With the others at 1,
    // each output channel has a single weight, so the effect of a per-channel constant can be read
    // off directly.
    floatConstant(g, "w", {1, 1, 1, 2}, {5, 7});
    add(g, "conv", "Conv2D", {"x", "w"});
    if (withBias) {
        floatConstant(g, "b", {2}, {1, 2});
        add(g, "bias", "BiasAdd", {"conv", "b"});
    }
    return g;
}
}  // namespace

TEST(TensorFlowOptimizer, ChannelConstantsGoIntoTheLayerWithTheirOwnOperation) {
    // Division divides (5 / 3 is not 5 * (1 / 3) in floats); it scales an existing bias too.
    auto g = convolution(true);
    floatConstant(g, "k", {2}, {3, 6});
    // Dividing the layer's sum divides both of its terms: (conv + b) / k is conv / k + b / k. The
    // weights and the bias both change.
    add(g, "y", "RealDiv", {"bias", "k"});
    add(g, "out", "Relu", {"y"});
    optimize(g);
    EXPECT_EQ(names(g), (std::vector<std::string>{"x", "w", "conv", "b", "bias", "out"}));
    // "out" reads conv and not bias. The BiasAdd stays in the graph beside its layer, with no
    // reader of its own, and still belongs to the layer it reads.
    EXPECT_EQ(inputs(g, "out"), (std::vector<std::string>{"conv"}));
    // The comparison is exact, so the expected values are built with the same single float
    // division per element, not with rounded literals.
    const float five = 5, seven = 7, one = 1, two = 2, three = 3, six = 6;
    EXPECT_EQ(floats(g, "w"), (std::vector<float>{five / three, seven / six}));
    EXPECT_EQ(floats(g, "b"), (std::vector<float>{one / three, two / six}));

    // A multiplication without a bias leaves the layer without one.
    auto m = convolution(false);
    floatConstant(m, "k", {2}, {2, 3});
    add(m, "y", "Mul", {"conv", "k"});
    add(m, "out", "Relu", {"y"});
    optimize(m);
    EXPECT_EQ(names(m), (std::vector<std::string>{"x", "w", "conv", "out"}));
    // 5 * 2 = 10 and 7 * 3 = 21: each weight is scaled by the constant of its own output channel.
    EXPECT_EQ(floats(m, "w"), (std::vector<float>{10, 21}));

    // A subtraction makes the bias it goes into; the weights stay.
    auto s = convolution(false);
    floatConstant(s, "k", {2}, {1, 2});
    add(s, "y", "Sub", {"conv", "k"});
    add(s, "out", "Relu", {"y"});
    optimize(s);
    // The new nodes go to the end of the graph, the BiasAdd ahead of the constant it reads. Node
    // order is therefore no guarantee that inputs come first.
    EXPECT_EQ(names(s), (std::vector<std::string>{"x", "w", "conv", "out", "conv/BiasAdd", "conv/BiasAdd/Bias"}));
    EXPECT_EQ(inputs(s, "conv/BiasAdd"), (std::vector<std::string>{"conv", "conv/BiasAdd/Bias"}));
    // Subtracting k is adding -k, so a bias that starts from nothing becomes -1 and -2.
    EXPECT_EQ(floats(s, "conv/BiasAdd/Bias"), (std::vector<float>{-1, -2}));
    EXPECT_EQ(floats(s, "w"), (std::vector<float>{5, 7}));

    // A bias longer than the channel count has its first values changed.
    auto l = convolution(false);
    floatConstant(l, "b", {3}, {1, 2, 4});
    add(l, "bias", "BiasAdd", {"conv", "b"});
    floatConstant(l, "k", {2}, {1, 2});
    add(l, "y", "Sub", {"bias", "k"});
    add(l, "out", "Relu", {"y"});
    optimize(l);
    // 1 - 1 = 0 and 2 - 2 = 0. The third value has no channel and stays 4.
    EXPECT_EQ(floats(l, "b"), (std::vector<float>{0, 0, 4}));

    // A bias holder reading a constant that no node makes fails the lookup; no second holder.
    auto missing = convolution(false);
    add(missing, "bias", "BiasAdd", {"conv", "missing_bias"});
    floatConstant(missing, "k", {2}, {1, 2});
    add(missing, "y", "Add", {"bias", "k"});
    add(missing, "out", "Relu", {"y"});
    try {
        optimize(missing);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
    }
    // The list is the one the graph was built with: k and y are still there, so the failed fusion
    // removed nothing.
    EXPECT_EQ(names(missing), (std::vector<std::string>{"x", "w", "conv", "bias", "k", "y", "out"}));
}

// The layer's constants change in place (their dtype and storage kept); a created bias and
// the weights a batch norm rewrites hold only their shape and values.
TEST(TensorFlowOptimizer, FusedConstantsKeepTheirFormWhereWrittenInPlace) {
    auto g = convolution(false);
    auto& weights = valueOf(g, "w");
    // Moves the weights from float_val to raw bytes, the other way a tensor can hold its values.
    // The scaled weights have to come back in the same field, so float_val is expected to stay
    // empty.
    weights.clear_float_val();
    const float content[2] = {5, 7};
    weights.set_tensor_content(std::string(reinterpret_cast<const char*>(content), sizeof content));
    floatConstant(g, "k", {2}, {2, 3});
    add(g, "y", "Mul", {"conv", "k"});
    add(g, "out", "Relu", {"y"});
    optimize(g);
    const auto& scaled = named(g, "w").attr().at("value").tensor();
    EXPECT_EQ(scaled.dtype(), tensorflow::DT_FLOAT);
    EXPECT_EQ(scaled.float_val_size(), 0);
    float written[2];
    ASSERT_EQ(scaled.tensor_content().size(), sizeof written);
    std::memcpy(written, scaled.tensor_content().data(), sizeof written);
    EXPECT_EQ(written[0], 10);
    EXPECT_EQ(written[1], 21);

    // One stored value standing for both channels is written out in full.
    auto one = convolution(true);
    auto& bias = valueOf(one, "b");
    // A single value with shape {2} stands for both channels. Adding {1, 2} makes them differ, 1 +
    // 1 = 2 and 1 + 2 = 3, so one stored value no longer suffices.
    bias.clear_float_val();
    bias.add_float_val(1);
    floatConstant(one, "k", {2}, {1, 2});
    add(one, "y", "Add", {"bias", "k"});
    add(one, "out", "Relu", {"y"});
    optimize(one);
    EXPECT_EQ(floats(one, "b"), (std::vector<float>{2, 3}));
    EXPECT_EQ(named(one, "b").attr().at("value").tensor().dtype(), tensorflow::DT_FLOAT);

    auto bn = convolution(false);
    for (const char* name : {"scale", "offset", "mean", "variance"})
        floatConstant(bn, name, {2}, {1, 1});
    auto& node = add(bn, "y", "FusedBatchNorm", {"conv", "scale", "offset", "mean", "variance"});
    (*node.mutable_attr())["epsilon"].set_f(0.5f);
    add(bn, "out", "Relu", {"y"});
    TensorFlowModelOptimizer(true).Optimize(bn);
    // DT_INVALID is the field's default, so these tensors carry no type of their own. For the
    // created bias the type is found on the node's dtype attribute instead, as the last check
    // shows.
    EXPECT_EQ(named(bn, "w").attr().at("value").tensor().dtype(), tensorflow::DT_INVALID);
    EXPECT_EQ(named(bn, "conv/BiasAdd/Bias").attr().at("value").tensor().dtype(), tensorflow::DT_INVALID);
    EXPECT_EQ(named(bn, "conv/BiasAdd/Bias").attr().at("dtype").type(), tensorflow::DT_FLOAT);
}

// Constants are read through the converter's tensor view, with its refusals.
TEST(TensorFlowOptimizer, ConstantsTheViewRefusesStopTheFusion) {
    // Each case spoils one constant of an otherwise valid batch norm. The first adds a third value
    // to a tensor of shape {2}. The second keeps eight bytes, enough for two floats, but drops the
    // shape that would give them meaning. The third changes just the declared type and leaves the
    // stored floats alone.
    const struct {
        const char* what;
        std::function<void(tensorflow::TensorProto&)> spoil;
        const char* message;
    } cases[] = {
        {"three values for two elements", [](auto& t) { t.add_float_val(1); },
         "Exception in TensorView.TensorView::Must only have a single element when number of elements is not equal "
         "to storage size."},
        {"content without a shape",
         [](auto& t) {
             t.clear_float_val();
             t.clear_tensor_shape();
             t.set_tensor_content(std::string(8, '\0'));
         },
         "TensorFlow value tensor does not have tensor_shape field."},
        {"integers where floats are needed", [](auto& t) { t.set_dtype(tensorflow::DT_INT32); },
         "TensorFlow constant 'scale' holds int32 values where float32 ones are needed"},
    };
    for (const auto& c : cases) {
        auto g = convolution(false);
        for (const char* name : {"scale", "offset", "mean", "variance"})
            floatConstant(g, name, {2}, {1, 1});
        // The spoiling comes after the constants are built and before the optimiser runs, so the
        // refusal comes from reading "scale" during the fusion.
        c.spoil(valueOf(g, "scale"));
        auto& node = add(g, "y", "FusedBatchNorm", {"conv", "scale", "offset", "mean", "variance"});
        (*node.mutable_attr())["epsilon"].set_f(0.5f);
        add(g, "out", "Relu", {"y"});
        EXPECT_EQ(messageOf([&] { TensorFlowModelOptimizer(true).Optimize(g); }), c.message) << c.what;
    }
}

TEST(TensorFlowOptimizer, BatchNormalisationFoldsItsTermsInOrder) {
    auto g = convolution(true);
    floatConstant(g, "scale", {2}, {2, 3});
    floatConstant(g, "offset", {2}, {0.1f, 2});
    floatConstant(g, "mean", {2}, {0.3f, 3});
    floatConstant(g, "variance", {2}, {0.5f, 8});
    auto& bn = add(g, "y", "FusedBatchNormV3", {"bias", "scale", "offset", "mean", "variance"});
    (*bn.mutable_attr())["epsilon"].set_f(0.25f);
    add(g, "out", "Relu", {"y"});
    TensorFlowModelOptimizer(true).Optimize(g);
    EXPECT_EQ(names(g), (std::vector<std::string>{"x", "w", "conv", "b", "bias", "out"}));
    // Batch norm computes scale * (x - mean) / sqrt(variance + epsilon) + offset, so scale and
    // variance merge into one factor per channel. For the second channel it is 3 / sqrt(8.25),
    // about 1.044.
    float f[2] = {2.0f / std::sqrt(0.5f + 0.25f), 3.0f / std::sqrt(8.0f + 0.25f)};
    EXPECT_EQ(floats(g, "w"), (std::vector<float>{5 * f[0], 7 * f[1]}));
    // The old bias is scaled, the offset added, then factor times mean subtracted; the second
    // channel gives about 2.089 + 2 - 3.133 = 0.956. Float addition depends on its order and the
    // comparison is exact, so changing the order of these steps in the optimiser can break this
    // line.
    EXPECT_EQ(floats(g, "b"), (std::vector<float>{(1 * f[0] + 0.1f) - f[0] * 0.3f, (2 * f[1] + 2.0f) - f[1] * 3.0f}));

    // A zero epsilon is refused as a missing attribute; without fusing the node stays.
    auto z = convolution(false);
    for (const char* name : {"scale", "offset", "mean", "variance"})
        floatConstant(z, name, {2}, {1, 1});
    auto& zero = add(z, "y", "FusedBatchNorm", {"conv", "scale", "offset", "mean", "variance"});
    (*zero.mutable_attr())["epsilon"].set_f(0.0f);
    // Copied before the first run, so that the second one starts from a graph no optimiser has
    // touched.
    auto kept = z;
    EXPECT_EQ(messageOf([&] { TensorFlowModelOptimizer(true).Optimize(z); }),
              "TensorFlow model FusedBatchNorm layer must have attribute epsilon.");
    optimize(kept);
    EXPECT_EQ(named(kept, "y").op(), "FusedBatchNorm");
}

// A pass finds a node's layer by the input as the graph read before the pass: a node folded
// in this pass is no layer, so the next node of a chain stays for the converter.
TEST(TensorFlowOptimizer, OnePassFoldsOneNodeOfAChain) {
    auto g = convolution(false);
    floatConstant(g, "k1", {2}, {2, 3});
    floatConstant(g, "k2", {2}, {1, 1});
    add(g, "m", "Mul", {"conv", "k1"});
    add(g, "a", "Add", {"m", "k2"});
    add(g, "out", "Relu", {"a"});
    optimize(g);
    // Mul is folded into the weights and disappears with k1. Add was reading m, which is no layer,
    // so it stays and keeps its constant k2.
    EXPECT_EQ(names(g), (std::vector<std::string>{"x", "w", "conv", "k2", "a", "out"}));
    // The node left over is redirected to conv, whose weights now include the multiplication, so
    // the chain still computes the same result.
    EXPECT_EQ(inputs(g, "a"), (std::vector<std::string>{"conv", "k2"}));
    EXPECT_EQ(floats(g, "w"), (std::vector<float>{10, 21}));

    auto b = convolution(false);
    for (const char* name : {"s1", "o1", "m1", "v1", "s2", "o2", "m2", "v2"})
        floatConstant(b, name, {2}, {1, 1});
    auto& first = add(b, "bn1", "FusedBatchNorm", {"conv", "s1", "o1", "m1", "v1"});
    (*first.mutable_attr())["epsilon"].set_f(0.5f);
    auto& second = add(b, "bn2", "FusedBatchNorm", {"bn1", "s2", "o2", "m2", "v2"});
    (*second.mutable_attr())["epsilon"].set_f(0.5f);
    add(b, "out", "Relu", {"bn2"});
    TensorFlowModelOptimizer(true).Optimize(b);
    // The same rule for two batch norms: bn1 goes into conv, and bn2 remains as a node with its
    // four terms, now reading conv.
    EXPECT_EQ(inputs(b, "bn2"), (std::vector<std::string>{"conv", "s2", "o2", "m2", "v2"}));
    EXPECT_EQ(inputs(b, "out"), (std::vector<std::string>{"bn2"}));
}

// What a fusion reads is checked in the order the batch norm's terms come, and weights
// that hold no value are named.
TEST(TensorFlowOptimizer, FusionsReadTheirTermsBeforeTheLayersWeights) {
    tensorflow::GraphDef g;
    add(g, "x", "Placeholder");
    // The weights come from a Placeholder, so there is no value to scale; the message names the op
    // that lacks one.
    add(g, "w", "Placeholder");
    add(g, "conv", "Conv2D", {"x", "w"});
    floatConstant(g, "k", {2}, {2, 3});
    add(g, "y", "Mul", {"conv", "k"});
    add(g, "out", "Relu", {"y"});
    EXPECT_EQ(messageOf([&] { optimize(g); }), "TensorFlow model Placeholder layer must have attribute value.");

    tensorflow::GraphDef small;
    add(small, "x", "Placeholder");
    // Two things are wrong here: weights of rank 1 have no extent for output channels, and the
    // batch norm has two inputs where five are needed. The message is about the inputs, which
    // shows that they are checked first.
    floatConstant(small, "w", {2}, {5, 7});
    add(small, "conv", "Conv2D", {"x", "w"});
    floatConstant(small, "scale", {2}, {1, 1});
    add(small, "y", "FusedBatchNorm", {"conv", "scale"});
    add(small, "out", "Relu", {"y"});
    EXPECT_EQ(messageOf([&] { TensorFlowModelOptimizer(true).Optimize(small); }),
              "TensorFlow model Batch Normalization layer must have five input nodes.");
}

TEST(TensorFlowOptimizer, MissingAttributesAreNamed) {
    tensorflow::GraphDef queue;
    add(queue, "queue", "FIFOQueueV2");
    // The message speaks of a Placeholder, the op the queue is turned into, although the graph
    // says FIFOQueueV2.
    EXPECT_EQ(messageOf([&] { optimize(queue); }), "TensorFlow model Placeholder layer must have attribute shape.");

    tensorflow::GraphDef split;
    add(split, "x", "Placeholder");
    // The one-way split itself is well formed. Its axis constant has no dtype, and that is what
    // the refusal names.
    add(split, "axis", "Const");
    (*add(split, "s", "Split", {"axis", "x"}).mutable_attr())["num_split"].set_i(1);
    EXPECT_EQ(messageOf([&] { optimize(split); }), "TensorFlow model Const layer must have attribute dtype.");
}

TEST(TensorFlowOptimizer, OutputChannelsOfEachLinearLayer) {
    const struct {
        const char* op;
        std::vector<int> dims;
        int channels;
    } cases[] = {
        {"MatMul", {4, 3}, 3},
        {"Conv2D", {3, 3, 2, 5}, 5},
        {"Conv2DBackpropInput", {3, 3, 6, 2}, 2},
        {"DepthwiseConv2dNative", {3, 3, 4, 2}, 8},
    };
    // MatMul weights give their second extent, 3 for {4, 3}. A depthwise convolution makes several
    // outputs from each input channel, so its last two extents are multiplied: 4 * 2 = 8.
    for (const auto& c : cases)
        EXPECT_EQ(GetOutputChannels(c.op, c.dims), c.channels) << c.op;

    // One extent is too few for each of these ops, and the result is a range error, not a guessed
    // channel count.
    for (const char* op : {"MatMul", "Conv2D", "Conv2DBackpropInput", "DepthwiseConv2dNative"})
        EXPECT_THROW(GetOutputChannels(op, {3}), std::out_of_range) << op;
    try {
        // Four extents are enough for the ops above, so the refusal here is about the op name.
        GetOutputChannels("Relu", {1, 1, 1, 1});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid op type Relu for calculating output channel numbers");
    }

    // Weights of a convolution that cannot hold channels: the fusion stops with the range error.
    tensorflow::GraphDef g;
    add(g, "x", "Placeholder");
    // Two values would match the two of k by count, but shape {2} has no fourth extent to read the
    // output channels from.
    floatConstant(g, "w", {2}, {5, 7});
    add(g, "conv", "Conv2D", {"x", "w"});
    floatConstant(g, "k", {2}, {2, 3});
    add(g, "y", "Mul", {"conv", "k"});
    add(g, "out", "Relu", {"y"});
    EXPECT_THROW(optimize(g), std::out_of_range);
}
