/*
 * Checks the graph rewrites of OnnxModelOptimizer on small models built by hand. Each table case
 * starts from a fresh model with input x and output y, adds its own nodes and runs the optimizer.
 * The rewrite cases compare the text that render makes of the resulting graph, and the refusal
 * cases compare the whole exception message. The helpers above the tests choose where a tensor
 * keeps its values, in raw_data or in a typed field, because the optimizer treats the two
 * differently.
 */
#include <gtest/gtest.h>

#include <functional>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "OnnxBuilder.h"
#include "src/ZavaVid/OnnxModelOptimizer.h"

using namespace ZavaVidConversionTest;

namespace {
// "Op(in,in){attr=value}>out" per node, then "+name[dims]" per appended initializer.
std::string render(const onnx::ModelProto& model, int initializersBefore) {
    // The result holds nodes in graph order and attributes in stored order, so a reordering shows
    // up as a failure even where the graph means the same.
    std::ostringstream s;
    for (const auto& n : model.graph().node()) {
        s << n.op_type() << "(";
        for (int i = 0; i < n.input_size(); ++i)
            s << (i ? "," : "") << n.input(i);
        s << ")";
        for (const auto& a : n.attribute()) {
            // Tensor attributes are left out, so a Constant node that survives reads as
            // "Constant()>big" without its values.
            if (a.type() == onnx::AttributeProto::TENSOR)
                continue;
            // Floats and integers print alike when they are whole: a float 6 and an integer 6 both
            // give "{max=6}". The text therefore does not tell the two attribute types apart.
            s << "{" << a.name() << "=";
            if (a.type() == onnx::AttributeProto::INTS)
                for (int i = 0; i < a.ints_size(); ++i)
                    s << (i ? "," : "") << a.ints(i);
            else if (a.type() == onnx::AttributeProto::FLOAT)
                s << a.f();
            else if (a.type() == onnx::AttributeProto::INT)
                s << a.i();
            else if (a.type() == onnx::AttributeProto::STRING)
                s << a.s();
            s << "}";
        }
        s << ">";
        for (int i = 0; i < n.output_size(); ++i)
            s << (i ? "," : "") << n.output(i);
        // Each node ends in a space, and so does each initializer, which is why the expected
        // strings end in one.
        s << " ";
    }
    // The first initializersBefore entries belong to the model as built. Skipping them by count
    // relies on the optimizer adding its own at the end.
    for (int i = initializersBefore; i < model.graph().initializer_size(); ++i) {
        const auto& t = model.graph().initializer(i);
        s << "+" << t.name() << "[";
        for (int d = 0; d < t.dims_size(); ++d)
            s << (d ? "," : "") << t.dims(d);
        s << "] ";
    }
    return s.str();
}

// Empty dims with one value make a scalar, which render shows as "one[]" once it is an
// initializer. The values go to float_data and raw_data stays unset.
void constant(OnnxModel& m, const std::string& out, std::vector<std::int64_t> dims, std::vector<float> values) {
    auto& n = m.node("Constant", {}, {out});
    auto* a = n.add_attribute();
    a->set_name("value");
    a->set_type(onnx::AttributeProto::TENSOR);
    for (auto d : dims)
        a->mutable_t()->add_dims(d);
    a->mutable_t()->set_data_type(onnx::TensorProto::FLOAT);
    for (float v : values)
        a->mutable_t()->add_float_data(v);
}

// INT64 values in raw_data, as exporters write them, or in int64_data.
void int64Values(onnx::TensorProto& t, const std::vector<std::int64_t>& values, bool raw) {
    t.set_data_type(onnx::TensorProto::INT64);
    // The tensor is one-dimensional with its length as the only dim. Cases that need dims and data
    // to disagree change them afterwards.
    t.add_dims(static_cast<std::int64_t>(values.size()));
    // Three values give 24 bytes. The bytes are copied in host order, which equals the
    // little-endian order that ONNX prescribes for raw_data on a little-endian host.
    if (raw)
        t.set_raw_data(std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(std::int64_t)));
    else
        for (auto v : values)
            t.add_int64_data(v);
}

// The default here is int64_data, while intConstant defaults to raw_data. A case that depends on
// the storage has to pass the flag or know which helper it calls.
void intInitializer(OnnxModel& m, const std::string& name, std::vector<std::int64_t> values, bool raw = false) {
    auto* t = m.graph().add_initializer();
    t->set_name(name);
    int64Values(*t, values, raw);
}

void intConstant(OnnxModel& m, const std::string& out, std::vector<std::int64_t> values, bool raw = true) {
    auto& n = m.node("Constant", {}, {out});
    auto* a = n.add_attribute();
    a->set_name("value");
    a->set_type(onnx::AttributeProto::TENSOR);
    int64Values(*a->mutable_t(), values, raw);
}

// An INT32 constant with its values in raw_data.
void int32Constant(OnnxModel& m, const std::string& out, const std::vector<std::int32_t>& values) {
    auto& n = m.node("Constant", {}, {out});
    auto* a = n.add_attribute();
    a->set_name("value");
    a->set_type(onnx::AttributeProto::TENSOR);
    a->mutable_t()->set_data_type(onnx::TensorProto::INT32);
    a->mutable_t()->add_dims(static_cast<std::int64_t>(values.size()));
    // Each value takes four bytes, so eight values make 32 bytes where an INT64 tensor with the
    // same dims would have 64. A refusal case below rests on that difference.
    a->mutable_t()->set_raw_data(
        std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(std::int32_t)));
}

// The tensor of the Constant node that makes `out`.
onnx::TensorProto& constantTensorOf(OnnxModel& m, const std::string& out) {
    // The reference points into the model, so a case can alter dims or data after the node is
    // built. The first attribute must be the tensor, as the helpers above make it.
    for (auto& n : *m.graph().mutable_node())
        if (n.output_size() == 1 && n.output(0) == out)
            return *n.mutable_attribute(0)->mutable_t();
    throw std::logic_error("no constant " + out);
}

std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    // This text equals none of the expected messages, so a call that does not throw fails the
    // comparison.
    return "no exception";
}
}  // namespace

TEST(OnnxOptimizer, RulesRewriteGraphs) {
    const struct {
        const char* rule;
        std::function<void(OnnxModel&)> build;
        const char* after;
    } cases[] = {
        {"dropout with mask",
         [](auto& m) {
             // The unused mask output does not keep the node alive. Relu, which read d, reads x
             // afterwards.
             m.node("Dropout", {"x"}, {"d", "mask"});
             m.node("Relu", {"d"}, {"y"});
         },
         "Relu(x)>y "},
        {"unsqueeze of a node",
         [](auto& m) {
             m.node("Relu", {"x"}, {"r"});
             m.node("Unsqueeze", {"r"}, {"u"});
             m.node("Tanh", {"u"}, {"t"});
         },
         "Relu(x)>r Tanh(r)>t "},
        {"unsqueeze of a graph input stays", [](auto& m) { m.node("Unsqueeze", {"x"}, {"u"}); }, "Unsqueeze(x)>u "},
        {"unsqueeze into a graph output",
         [](auto& m) {
             // The Unsqueeze output is the graph output y and has no reader to redirect. The node
             // before it takes over the name instead: Relu now makes y, not r.
             m.node("Relu", {"x"}, {"r"});
             m.node("Unsqueeze", {"r"}, {"y"});
         },
         "Relu(x)>y "},
        {"clip bounds",
         [](auto& m) {
             // The two scalar bounds become attributes in input order, and the constants leave the
             // graph without being added as initializers.
             constant(m, "lo", {}, {0});
             constant(m, "hi", {}, {6});
             m.node("Clip", {"x", "lo", "hi"}, {"y"});
         },
         "Clip(x){min=0}{max=6}>y "},
        {"reshape by a shape subgraph",
         [](auto& m) {
             // The subgraph builds the shape (batch, -1): index 0 of the shape of r, joined with
             // -1. For (1, 4, 2, 2) that gives (1, 16), which is what Flatten does, so the helper
             // nodes go and Reshape becomes Flatten.
             m.node("Relu", {"x"}, {"r"});
             m.node("Shape", {"r"}, {"s"});
             intConstant(m, "i", {0});
             m.node("Gather", {"s", "i"}, {"g"});
             m.node("Unsqueeze", {"g"}, {"ug"});
             intConstant(m, "minus", {-1});
             m.node("Unsqueeze", {"minus"}, {"um"});
             m.node("Concat", {"ug", "um"}, {"c"});
             m.node("Reshape", {"r", "c"}, {"y"});
         },
         "Relu(x)>r Flatten(r)>y "},
        {"reshape keeps a data path of shape kinds",
         [](auto& m) {
             // Slice can also occur in a shape computation, but this one makes the data that
             // Reshape reads. It must stay when the nodes from Shape to Concat are removed, and
             // only its bounds turn into attributes.
             intConstant(m, "b", {0});
             intConstant(m, "e", {2});
             m.node("Slice", {"x", "b", "e"}, {"r"});
             m.node("Shape", {"r"}, {"s"});
             intConstant(m, "i", {0});
             m.node("Gather", {"s", "i"}, {"g"});
             m.node("Unsqueeze", {"g"}, {"ug"});
             m.node("Concat", {"ug"}, {"c"});
             m.node("Reshape", {"r", "c"}, {"y"});
         },
         "Slice(x){starts=0}{ends=2}>r Flatten(r)>y "},
        {"reciprocal",
         [](auto& m) {
             constant(m, "one", {}, {1});
             m.node("Div", {"one", "x"}, {"y"});
         },
         "Reciprocal(x)>y "},
        {"softsign",
         [](auto& m) {
             // The pattern is x / (|x| + 1), so x = -3 gives -0.75. Both the Abs and the Div must
             // read the same x.
             m.node("Abs", {"x"}, {"a"});
             constant(m, "one", {}, {1});
             m.node("Add", {"a", "one"}, {"d"});
             m.node("Div", {"x", "d"}, {"y"});
         },
         "Softsign(x)>y +one[] "},  // the Add took its constant before the Div was seen
        {"softmax",
         [](auto& m) {
             // Dividing exp(x) by its sum over axis 1 is softmax over the channels. Both Div
             // inputs lead back to the same Exp.
             m.node("Exp", {"x"}, {"e"});
             ints(m.node("ReduceSum", {"e"}, {"s"}), "axes", {1});
             m.node("Div", {"e", "s"}, {"y"});
         },
         "Softmax(x)>y "},
        {"softmax over another axis stays",
         [](auto& m) {
             // The sum runs over axis 2, so folding it into a plain Softmax would normalize over
             // the wrong dimension. The three nodes must come out untouched.
             m.node("Exp", {"x"}, {"e"});
             ints(m.node("ReduceSum", {"e"}, {"s"}), "axes", {2});
             m.node("Div", {"e", "s"}, {"y"});
         },
         "Exp(x)>e ReduceSum(e){axes=2}>s Div(e,s)>y "},
        {"matmul of a transposed initializer",
         [](auto& m) {
             // A Transpose without perm reverses the dims, so (3, 2) turns into (2, 3). MatMul can
             // read W directly once transB records the swap.
             m.initializer("W", {3, 2}, std::vector<float>(6, 1));
             m.node("Transpose", {"W"}, {"t"});
             m.node("MatMul", {"x", "t"}, {"y"});
         },
         "MatMul(x,W){transB=1}>y "},
        {"matmul with a non-transposing permutation stays",
         [](auto& m) {
             // The permutation (0, 1) leaves W as it is. Folding it into transB=1 would transpose
             // a matrix that the model does not transpose.
             m.initializer("W", {3, 2}, std::vector<float>(6, 1));
             ints(m.node("Transpose", {"W"}, {"t"}), "perm", {0, 1});
             m.node("MatMul", {"x", "t"}, {"y"});
         },
         "Transpose(W){perm=0,1}>t MatMul(x,t)>y "},
        {"element-wise constants",
         [](auto& m) {
             // The one-value constant moves to the initializers, while the constant of 64 values
             // stays a node.
             constant(m, "c", {1}, {2});
             constant(m, "big", {64}, std::vector<float>(64, 1));
             m.node("Add", {"x", "c"}, {"a"});
             m.node("Mul", {"a", "big"}, {"y"});
         },
         "Constant()>big Add(x,c)>a Mul(a,big)>y +c[1] "},
        {"unsqueezed initializer keeps its own dims",
         [](auto& m) {
             // The optimizer appends a tensor under the name u with the dims (4) of W, not the (4,
             // 1, 1) that Unsqueeze would give. W was there before the run, so render does not
             // list it.
             m.initializer("W", {4}, std::vector<float>(4, 1));
             ints(m.node("Unsqueeze", {"W"}, {"u"}), "axes", {1, 2});
             m.node("Mul", {"x", "u"}, {"y"});
         },
         "Mul(x,u)>y +u[4] "},
        {"batch normalization reads unsqueezed parameters as one-dimensional",
         [](auto& m) {
             // The four parameter inputs all read u, and one copy of the tensor is appended for
             // each of them, hence four equal entries.
             m.initializer("W", {4}, std::vector<float>(4, 1));
             ints(m.node("Unsqueeze", {"W"}, {"u"}), "axes", {1, 2});
             m.node("BatchNormalization", {"x", "u", "u", "u", "u"}, {"y"});
         },
         "BatchNormalization(x,u,u,u,u)>y +u[4] +u[4] +u[4] +u[4] "},
        {"conv constants",
         [](auto& m) {
             // Both convolutions share w, so the Constant node goes and its tensor is appended
             // twice, once per reader.
             constant(m, "w", {1, 1, 1, 1}, {1});
             m.node("Conv", {"x", "w"}, {"c1"});
             m.node("Conv", {"c1", "w"}, {"y"});
         },
         "Conv(x,w)>c1 Conv(c1,w)>y +w[1,1,1,1] +w[1,1,1,1] "},
        {"resize scales from initializers",
         [](auto& m) {
             // Scales follow N, C, H, W, so the last two of (1, 1, 2, 2) become the height and
             // width scale. Both extra inputs are dropped from the node.
             m.initializer("roi", {0}, {}).initializer("scales", {4}, {1, 1, 2, 2});
             text(m.node("Resize", {"x", "roi", "scales"}, {"y"}), "mode", "nearest");
         },
         "Resize(x){mode=nearest}{height_scale=2}{width_scale=2}>y "},
        {"resize scales from the input's shape",
         [](auto& m) {
             // The Gather indices tell which scale a factor belongs to: index 2 is the height with
             // factor 2, index 3 the width with factor 3. The factors stay behind as initializers
             // although the remaining nodes no longer read them.
             m.node("Relu", {"x"}, {"r"});
             m.node("Shape", {"r"}, {"s"});
             intConstant(m, "two", {2});
             m.node("Gather", {"s", "two"}, {"h"});
             constant(m, "factor", {}, {2});
             m.node("Mul", {"h", "factor"}, {"hs"});
             intConstant(m, "three", {3});
             m.node("Gather", {"s", "three"}, {"w"});
             constant(m, "factor3", {}, {3});
             m.node("Mul", {"w", "factor3"}, {"ws"});
             m.node("Concat", {"hs", "ws"}, {"sizes"});
             text(m.node("Upsample", {"r", "sizes"}, {"y"}), "mode", "nearest");
         },
         "Relu(x)>r Upsample(r){mode=nearest}{height_scale=2}{width_scale=3}>y +factor[] +factor3[] "},
        {"resize scales walked one input at a time",
         [](auto& m) {
             // The factor 2 is reached through hs and the index 2 only through the next input, h.
             // The pair is still joined into a height scale, so what was found in one input has to
             // carry over to the next.
             m.node("Shape", {"x"}, {"s"});
             constant(m, "f2", {}, {2});
             m.node("Mul", {"z", "f2"}, {"hs"});
             intConstant(m, "two", {2});
             m.node("Gather", {"s", "two"}, {"h"});
             intConstant(m, "three", {3});
             m.node("Gather", {"s", "three"}, {"w"});
             constant(m, "f3", {}, {3});
             m.node("Mul", {"w", "f3"}, {"ws"});
             text(m.node("Resize", {"x", "hs", "h", "ws"}, {"y"}), "mode", "nearest");
         },
         "Resize(x){mode=nearest}{height_scale=2}{width_scale=3}>y +f2[] +f3[] "},
        {"resize sizes from constants",
         [](auto& m) {
             // The empty roi and scales only fill their input positions. The two sizes are height
             // and width and go to the attribute unchanged.
             constant(m, "roi", {0}, {});
             constant(m, "scales", {0}, {});
             intConstant(m, "sizes", {64, 48});
             text(m.node("Resize", {"x", "roi", "scales", "sizes"}, {"y"}), "mode", "nearest");
         },
         "Resize(x){mode=nearest}{sizes=64,48}>y "},
        {"resize sizes from an initializer",
         [](auto& m) {
             // Four sizes follow N, C, H, W, so 1 and 4 are dropped and only 64 and 48 are kept.
             constant(m, "roi", {0}, {});
             constant(m, "scales", {0}, {});
             intInitializer(m, "sizes", {1, 4, 64, 48}, true);
             text(m.node("Resize", {"x", "roi", "scales", "sizes"}, {"y"}), "mode", "nearest");
         },
         "Resize(x){mode=nearest}{sizes=64,48}>y "},
        {"pads from a four-value constant",
         [](auto& m) {
             // The four values are width begin, width end, height begin and height end. In the
             // eight-value order (N, C, H, W begins, then ends), 1, 2, 3, 4 become 0, 0, 3, 1, 0,
             // 0, 4, 2.
             intConstant(m, "p", {1, 2, 3, 4});
             m.node("Pad", {"x", "p"}, {"y"});
         },
         "Pad(x){pads=0,0,3,1,0,0,4,2}>y "},
        {"pads kept as an initializer",
         [](auto& m) {
             // These pads sit in int64_data, which is accepted for an initializer. The refusal
             // cases show that a Constant node's pads are not read from there.
             intInitializer(m, "p", {0, 0, 1, 1, 0, 0, 1, 1});
             m.node("Pad", {"x", "p"}, {"y"});
         },
         "Pad(x){pads=0,0,1,1,0,0,1,1}>y "},
        {"pads computed beside the data path",
         [](auto& m) {
             // The pads come from p, found through Max, whose other input leads back to the data
             // through Shape. Relu is on the data path and must survive the removal of Shape and
             // Max.
             m.node("Relu", {"x"}, {"r"});
             m.node("Shape", {"r"}, {"s"});
             intConstant(m, "p", {0, 0, 1, 1, 0, 0, 1, 1});
             m.node("Max", {"p", "s"}, {"q"});
             m.node("Pad", {"r", "q"}, {"y"});
         },
         "Relu(x)>r Pad(r){pads=0,0,1,1,0,0,1,1}>y "},
        {"a pad of nothing goes",
         [](auto& m) {
             // With eight zeros Pad changes nothing, so its reader is connected to x directly.
             ints(m.node("Pad", {"x"}, {"p"}), "pads", {0, 0, 0, 0, 0, 0, 0, 0});
             m.node("Relu", {"p"}, {"y"});
         },
         "Relu(x)>y "},
        {"slice constants",
         [](auto& m) {
             intConstant(m, "b", {0, 1, 2});
             intConstant(m, "e", {3, 4, 5});
             intConstant(m, "a", {1, 2, 3});
             m.node("Slice", {"x", "b", "e", "a"}, {"y"});
         },
         "Slice(x){starts=0,1,2}{ends=3,4,5}{axes=1,2,3}>y "},
        {"slice constants: the first dimension's count, raw data before int64_data",
         [](auto& m) {
             intConstant(m, "b", {0, 1, 2});
             // The dims become (2, 2) while raw_data still holds 0, 1, 2, so two values are read
             // and the 7 in int64_data is ignored. The ends have no raw_data, and for them
             // int64_data is used.
             onnx::TensorProto& b = constantTensorOf(m, "b");
             b.set_dims(0, 2);
             b.add_dims(2);
             b.add_int64_data(7);
             intConstant(m, "e", {5, 6}, false);
             m.node("Slice", {"x", "b", "e"}, {"y"});
         },
         "Slice(x){starts=0,1}{ends=5,6}>y "},
        {"resize scales found through 32-bit gather indices",
         [](auto& m) {
             m.node("Shape", {"x"}, {"s"});
             // Each index is stored in four bytes. Reading it as an eight-byte integer would run
             // past the end of the data, so the tensor's type has to decide the width.
             int32Constant(m, "two", {2});
             m.node("Gather", {"s", "two"}, {"h"});
             constant(m, "f2", {}, {2});
             m.node("Mul", {"h", "f2"}, {"hs"});
             int32Constant(m, "three", {3});
             m.node("Gather", {"s", "three"}, {"w"});
             constant(m, "f3", {}, {3});
             m.node("Mul", {"w", "f3"}, {"ws"});
             m.node("Concat", {"hs", "ws"}, {"sizes"});
             text(m.node("Upsample", {"x", "sizes"}, {"y"}), "mode", "nearest");
         },
         "Upsample(x){mode=nearest}{height_scale=2}{width_scale=3}>y +f2[] +f3[] "},
        {"eight pads from raw data before int64_data",
         [](auto& m) {
             intConstant(m, "p", {0, 0, 1, 2, 0, 0, 3, 4});
             // The extra 9 must not show up in the pads, since raw_data takes precedence.
             constantTensorOf(m, "p").add_int64_data(9);
             m.node("Pad", {"x", "p"}, {"y"});
         },
         "Pad(x){pads=0,0,1,2,0,0,3,4}>y "},
    };
    for (const auto& c : cases) {
        OnnxModel m;
        m.input("x", {1, 4, 2, 2}).output("y", {1, 4, 2, 2});
        c.build(m);
        // Counted after build and before Optimize, so that render lists only what the optimizer
        // added. EXPECT lets the remaining cases run after a failure, with the rule name printed.
        const int before = m.graph().initializer_size();
        ZavaVid::OnnxModelOptimizer(false).Optimize(m.model);
        EXPECT_EQ(render(m.model, before), c.after) << c.rule;
    }
    // A model without a graph must not throw; the optimizer leaves an empty graph behind.
    onnx::ModelProto empty;
    ZavaVid::OnnxModelOptimizer(false).Optimize(empty);
    EXPECT_TRUE(empty.has_graph());
}

TEST(OnnxOptimizer, CastInitializersBecomeFloatsOnlyFromIntegers) {
    OnnxModel m;
    m.input("x", {1, 4, 2, 2}).output("y", {1, 4, 2, 2});
    intInitializer(m, "I", {3, -2});
    auto& toFloat = m.node("Cast", {"I"}, {"f"});
    auto* to = toFloat.add_attribute();
    to->set_name("to");
    to->set_type(onnx::AttributeProto::INT);
    to->set_i(onnx::TensorProto::FLOAT);
    m.initializer("F", {2}, {1.5f, 2.5f});
    // The pointer to the first Cast's attribute is still valid after more nodes were added,
    // because a repeated message field keeps its elements in place when it grows. The attribute is
    // copied and then only its target type changes.
    auto& toInt = m.node("Cast", {"F"}, {"g"});
    *toInt.add_attribute() = *to;
    toInt.mutable_attribute(0)->set_i(onnx::TensorProto::INT64);
    m.node("Mul", {"x", "f"}, {"p"});
    m.node("Mul", {"p", "g"}, {"y"});
    const int before = m.graph().initializer_size();
    ZavaVid::OnnxModelOptimizer(false).Optimize(m.model);
    // Both Cast nodes are gone, and their results are appended under the names f and g in that
    // order, which lets the checks below find them at before and before + 1.
    EXPECT_EQ(render(m.model, before), "Mul(x,f)>p Mul(p,g)>y +f[2] +g[2] ");
    const auto& f = m.graph().initializer(before);
    EXPECT_EQ(f.data_type(), onnx::TensorProto::FLOAT);
    EXPECT_EQ(std::vector<float>(f.float_data().begin(), f.float_data().end()), (std::vector<float>{3.0f, -2.0f}));
    // The integers must be cleared once the type is FLOAT, so that the tensor holds its values
    // only once.
    EXPECT_EQ(f.int64_data_size(), 0);
    // Any other cast leaves the initializer's data and type as they are.
    const auto& g = m.graph().initializer(before + 1);
    EXPECT_EQ(g.data_type(), onnx::TensorProto::FLOAT);
    EXPECT_EQ(std::vector<float>(g.float_data().begin(), g.float_data().end()), (std::vector<float>{1.5f, 2.5f}));
}

// These messages are compared whole, not by prefix, so any change in wording, spacing or quoted
// name fails here.
TEST(OnnxOptimizer, RefusalsWordForWord) {
    const struct {
        std::function<void(OnnxModel&)> build;
        const char* message;
    } cases[] = {
        {[](auto& m) {
             m.node("Constant", {}, {"a", "b"});
         },
         "The ONNX model's Constant nodes must have a single output"},
        {[](auto& m) {
             constant(m, "hi", {}, {6});
             // The empty name stands for an omitted minimum, as ONNX writes optional inputs. It is
             // quoted in the message, which is why two spaces follow "input".
             m.node("Clip", {"x", "", "hi"}, {"y"});
         },
         "The ONNX model's clip layer input  must be a 1-dimensional constant tensor"},
        {[](auto& m) {
             for (const char* b : {"lo", "hi", "extra"})
                 constant(m, b, {}, {1});
             // Clip takes at most a minimum and a maximum besides its data, so the third constant
             // is one too many.
             m.node("Clip", {"x", "lo", "hi", "extra"}, {"y"});
         },
         "The ONNX model's clip layer has too many inputs"},
        {[](auto& m) {
             // Axes given as a second input are refused because of the input count alone; no node
             // or initializer here even makes a tensor of that name.
             m.node("Squeeze", {"x", "axes"}, {"y"});
         },
         "The ONNX model's squeeze layer must have exactly one input and one output"},
        {[](auto& m) {
             // The starts are the graph input x, whose values are not known at conversion time.
             m.node("Slice", {"x", "x"}, {"y"});
         },
         "The ONNX model's slice layer input x must be a 1-dimensional constant tensor"},
        {[](auto& m) {
             m.node("Dropout", {"x"}, {"a", "b", "c"});
         },
         "The ONNX model's dropout layer must have one input and one or two outputs"},
        {[](auto& m) {
             m.node("Exp", {"x"}, {"e"});
             // This is the Exp, ReduceSum and Div pattern of the softmax rule, but with the axes
             // as a second input instead of an attribute.
             m.node("ReduceSum", {"e", "axes"}, {"s"});
             m.node("Div", {"e", "s"}, {"y"});
         },
         "The ONNX model's reduce sum layer must have exactly one input and one output"},
        {[](auto& m) {
             intConstant(m, "p", {1, 2, 3, 4});
             // The last node is the Constant just added. Its tensor keeps its type and its dim of
             // 4 but has no values left.
             m.graph().mutable_node(m.graph().node_size() - 1)->mutable_attribute(0)->mutable_t()->clear_raw_data();
             m.node("Pad", {"x", "p"}, {"y"});
         },
         "ONNX tensor does not have neither raw data nor float data"},
        // Values read through the data pointer are not taken from int64_data.
        {[](auto& m) {
             intConstant(m, "lo", {0}, false);
             m.node("Clip", {"x", "lo"}, {"y"});
         },
         "ONNX tensor does not have neither raw data nor float data"},
        {[](auto& m) {
             intConstant(m, "p", {1, 2, 3, 4}, false);
             m.node("Pad", {"x", "p"}, {"y"});
         },
         "ONNX tensor does not have neither raw data nor float data"},
        {[](auto& m) {
             intConstant(m, "b", {0});
             // One INT64 takes 8 bytes, and two would need 16. The quoted name is empty because
             // the helper names the node's output, not the tensor.
             constantTensorOf(m, "b").set_dims(0, 2);
             m.node("Slice", {"x", "b"}, {"y"});
         },
         "The ONNX model's tensor '' holds 8 bytes, its dims give 2 integers"},
        {[](auto& m) {
             // Eight pads need 64 bytes as INT64 and these have 32. Unlike the Gather indices
             // above, 32-bit pads are not widened.
             int32Constant(m, "p", {0, 0, 1, 1, 0, 0, 1, 1});
             m.node("Pad", {"x", "p"}, {"y"});
         },
         "The ONNX model's tensor '' holds 32 bytes, its dims give 8 integers"},
        {[](auto& m) {
             m.node("Shape", {"x"}, {"s"});
             // The index sits in int64_data. The same subgraph with raw_data indices is accepted
             // in the rewrite cases.
             intConstant(m, "two", {2}, false);
             m.node("Gather", {"s", "two"}, {"h"});
             text(m.node("Resize", {"x", "h"}, {"y"}), "mode", "nearest");
         },
         "ONNX tensor does not have neither raw data nor float data"},
        {[](auto& m) {
             constant(m, "roi", {0}, {});
             constant(m, "scales", {0}, {});
             // Differs from the accepted case of constant sizes only in storage: int64_data in
             // place of raw_data.
             intConstant(m, "sizes", {64, 48}, false);
             text(m.node("Resize", {"x", "roi", "scales", "sizes"}, {"y"}), "mode", "nearest");
         },
         "ONNX tensor does not have neither raw data nor float data"},
        {[](auto& m) {
             // With scales as an initializer the four-value check applies to it, and an empty one
             // fails even though sizes are given. The accepted case has the empty scales in a
             // Constant node.
             m.initializer("roi", {0}, {}).initializer("scales", {0}, {});
             intInitializer(m, "sizes", {1, 4, 64, 48}, true);
             text(m.node("Resize", {"x", "roi", "scales", "sizes"}, {"y"}), "mode", "nearest");
         },
         "The ONNX model's Resize scales must have four float values"},
        {[](auto& m) {
             intConstant(m, "p", {1, 2, 3, 4});
             // The third input is the fill value. Its empty name matches no constant, and the
             // message quotes that empty name.
             m.node("Pad", {"x", "p", ""}, {"y"});
         },
         "Padding layer input  must be a constant scalar"},
    };
    for (const auto& c : cases) {
        OnnxModel m;
        m.input("x", {1, 4, 2, 2}).output("y", {1, 4, 2, 2});
        // The model is built outside messageOf, so an exception from a helper such as
        // constantTensorOf cannot pass for a message of the optimizer.
        c.build(m);
        EXPECT_EQ(messageOf([&] { ZavaVid::OnnxModelOptimizer(false).Optimize(m.model); }), c.message);
    }
}
