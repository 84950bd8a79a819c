/*
 * Checks how TensorFlow protobuf tensors, node attributes and data format names are read. The
 * helper builds small tensors in memory, which the tests wrap in typed views to compare sizes,
 * elements and writes with the stored values. Refused input is checked by its full exception text,
 * so rewording a message in the utilities breaks these tests. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/TensorFlowUtils.h"
#include "tensorflow/graph.pb.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion::TensorFlowUtils;

namespace {
// The shape field is created even for empty `dims`, so `tensor({}, {})` is a tensor of rank 0 with
// a shape, not one that lacks the field.
tensorflow::TensorProto tensor(std::vector<std::int64_t> dims, std::vector<float> values) {
    tensorflow::TensorProto t;
    auto* shape = t.mutable_tensor_shape();
    for (auto d : dims)
        shape->add_dim()->set_size(d);
    for (float v : values)
        t.add_float_val(v);
    return t;
}

// Turns the outcome of a call into text, so one EXPECT_EQ covers both that it throws and what it
// says. A call that returns normally gives "no exception", which matches none of the expected
// messages.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}
}  // namespace

TEST(TensorFlowUtils, ViewsStoredCompactAndContentValues) {
    // Views refer to their tensor: each tensor outlives its view.
    const tensorflow::TensorProto one = tensor({2, 3}, {0.5f}), six = tensor({2, 3}, {0, 1, 2, 3, 4, 5});
    // One stored value stands for all 2 * 3 = 6 elements, so index 5 reads the same 0.5 as index
    // 0.
    const TensorView<float> compact(one);
    EXPECT_EQ(compact.size(), 6);
    EXPECT_EQ(compact[5], 0.5f);
    const TensorView<float> full(six);
    EXPECT_EQ(full[4], 4.0f);
    EXPECT_EQ(full.dims(), (std::vector<int>{2, 3}));

    // Content bytes after one leading byte: read without assuming alignment.
    tensorflow::TensorProto content = tensor({2}, {});
    const float values[] = {1.5f, -2.0f};
    std::string bytes(1, '\0');
    bytes.append(reinterpret_cast<const char*>(values), sizeof values);
    content.set_tensor_content(bytes.substr(1));
    const TensorView<float> read(content);
    EXPECT_EQ(read[1], -2.0f);

    tensorflow::TensorProto none;
    none.mutable_tensor_shape()->add_dim()->set_size(2);
    none.mutable_tensor_shape()->add_dim()->set_size(0);
    // A dimension of 0 makes the count 2 * 0 = 0, and a view without stored values is then
    // accepted.
    const TensorView<int> empty(none);
    EXPECT_EQ(empty.size(), 0);

    // Four bytes are one float, while the shape {2} needs 2 * 4 = 8 bytes.
    content.set_tensor_content(bytes.substr(1, 4));
    EXPECT_EQ(messageOf([&] { TensorView<float> v(content); }),
              "TensorFlow value tensor holds 4 bytes, its shape gives 2 values");
    EXPECT_EQ(
        messageOf([&] {
            // Two stored values fit neither accepted form: one value for all elements, or one for
            // each of the 6.
            TensorView<float> v(tensor({2, 3}, {1, 2}));
        }),
        "Exception in TensorView.TensorView::Must only have a single element when number of elements is not equal "
        "to storage size.");
    EXPECT_EQ(
        messageOf([&] { TensorView<float> v(tensor({}, {})); }),
        "Exception in TensorView.TensorView::Must only have a single element when number of elements is not equal "
        "to storage size.");
    tensorflow::TensorProto noShape;
    noShape.set_tensor_content(std::string(4, '\0'));
    EXPECT_EQ(messageOf([&] { TensorView<float> v(noShape); }),
              "TensorFlow value tensor does not have tensor_shape field.");
    noShape.add_float_val(3.0f);  // a value list does not excuse content without a shape
    EXPECT_EQ(messageOf([&] { TensorView<float> v(noShape); }),
              "TensorFlow value tensor does not have tensor_shape field.");
    // With a shape, the value list wins over the content.
    tensorflow::TensorProto both = tensor({2}, {4.0f, 5.0f});
    // The content holds 1.5 and -2, so reading 5 at index 1 can only come from the value list.
    both.set_tensor_content(std::string(reinterpret_cast<const char*>(values), sizeof values));
    EXPECT_EQ(TensorView<float>(both)[1], 5.0f);
}

TEST(TensorFlowUtils, WrittenValuesStayInTheView) {
    const tensorflow::TensorProto one = tensor({2, 3}, {0.5f}), six = tensor({2, 3}, {0, 1, 2, 3, 4, 5});
    TensorView<float> full(six);
    full[4] = 9.0f;
    EXPECT_EQ(full[4], 9.0f);
    EXPECT_EQ(full[3], 3.0f);
    EXPECT_EQ(full.elem(4), 9.0f);
    // The tensor still holds 4 after the view was set to 9: the write did not reach the protobuf.
    EXPECT_EQ(six.float_val(4), 4.0f);

    // The compact form holds one value for all elements: writing any of them writes it.
    TensorView<float> compact(one);
    compact[5] = -1.0f;
    EXPECT_EQ(compact.elem(0), -1.0f);
    EXPECT_EQ(compact.size(), 6);
    EXPECT_EQ(one.float_val(0), 0.5f);

    tensorflow::TensorProto content = tensor({2}, {});
    const float values[] = {1.5f, -2.0f};
    content.set_tensor_content(std::string(reinterpret_cast<const char*>(values), sizeof values));
    TensorView<float> read(content);
    read[0] = 7.0f;
    EXPECT_EQ(read.elem(0), 7.0f);
    EXPECT_EQ(read.elem(1), -2.0f);
    // A second view of the same tensor reads 1.5 again, so the 7 written above lives in the first
    // view alone.
    EXPECT_EQ(TensorView<float>(content).elem(0), 1.5f);
}

TEST(TensorFlowUtils, AttributesAndDataFormats) {
    tensorflow::NodeDef node;
    node.set_op("Conv2D");
    (*node.mutable_attr())["padding"].set_s("SAME");
    EXPECT_EQ(GetAttr(node, "padding", [](const auto& v) { return !v.s().empty(); }).s(), "SAME");
    // The attribute is absent, so the lookup fails before a predicate could matter; null is passed
    // for it.
    EXPECT_EQ(messageOf([&] { GetAttr(node, "strides", nullptr); }),
              "TensorFlow model Conv2D layer must have attribute strides.");
    // An attribute that is present but rejected by the predicate gives the same message as a
    // missing one.
    EXPECT_EQ(messageOf([&] { GetAttr(node, "padding", [](const auto& v) { return v.has_tensor(); }); }),
              "TensorFlow model Conv2D layer must have attribute padding.");
    EXPECT_EQ(GetNHWCIndices(""), (std::array<int, 4>{0, 1, 2, 3}));
    // Each entry is the position of N, H, W and C in the given format: in NCHW, H is at 2, W at 3
    // and C at 1.
    EXPECT_EQ(GetNHWCIndices("NCHW"), (std::array<int, 4>{0, 2, 3, 1}));
    EXPECT_EQ(messageOf([] { GetNHWCIndices("nhwc"); }),
              "TensorFlow model layer data_format should be 'NHWC' or 'NCHW'");
}
