/*
 * Gives the node tests a common path: build makes a node tied to the harness's workspace, run and
 * runOne return its outputs, and the helpers below make input buffers and compare results. The
 * buffer makers throw on a wrong value count, while the expect helpers report through the test
 * framework.
 */
#pragma once
// Building one node from a layer and running it on buffers made from values.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dnn/BaseNode.h"
#include "dnn/NodeFactory.h"
#include "dnn/Workspace.h"
#include "dnn/dnn.pb.h"
#include "dnn/tests/Reference.h"

namespace dnn::testing {

// Nodes built by one harness share its workspace; a new harness starts with a new one.
struct NodeHarness {
    std::shared_ptr<Workspace> workspace = std::make_shared<Workspace>();

    // The modes are set after construction, so the factory does not see them. In-place work is
    // switched off to keep inputs intact for later checks; a test that wants it must call
    // setInPlace(true) after build.
    std::unique_ptr<BaseNode> build(const protobuf_dnn::LayerParameter& layer, bool caffe = true,
                                    bool tensorflow = false) {
        std::unique_ptr<BaseNode> node(new_node_from_proto(layer, workspace));
        node->workspace = workspace;
        node->caffeMode = caffe;
        node->tensorflowMode = tensorflow;
        node->setInPlace(false);
        return node;
    }
    static BufferList run(BaseNode& node, const BufferList& inputs) {
        BufferList out;
        node.run(inputs, &out);
        return out;
    }
    // For nodes with one input. at(0) throws if the node produced no output, where [0] would be
    // undefined.
    static std::shared_ptr<Buffer> runOne(BaseNode& node, const std::shared_ptr<Buffer>& input) {
        return run(node, {input}).at(0);
    }
};

inline std::shared_ptr<Buffer> floatBuffer(const Dimensions& dims, std::vector<float> values,
                                           Buffer::BufferFormat format = Buffer::NHWC) {
    // Checked before the buffer is made, because it takes its size from dims and could otherwise
    // read past the values.
    if (static_cast<std::int64_t>(values.size()) != dims.elementCount())
        throw std::logic_error("floatBuffer: the values do not fill the dimensions");
    auto b = std::make_shared<Buffer>(dims, values.data(), true);
    b->format = format;
    return b;
}

inline std::shared_ptr<Buffer> codeBuffer(const Dimensions& dims, std::vector<std::uint8_t> codes, float scale,
                                          int zeroPoint) {
    if (static_cast<std::int64_t>(codes.size()) != dims.elementCount())
        throw std::logic_error("codeBuffer: the codes do not fill the dimensions");
    auto b = std::make_shared<Buffer>(dims, codes.data(), true);
    b->scale = scale;
    b->zeroPoint = zeroPoint;
    return b;
}

// Reads the contents as floats without looking at the data type, so the buffer must be a FLOAT
// one.
inline std::vector<float> valuesOf(const Buffer& b) {
    return std::vector<float>(b.as<const float>(), b.as<const float>() + b.elementCount());
}

// Type and count are checked first because the loop relies on both. A failed ASSERT leaves this
// helper but not the test that called it.
inline void expectNear(const std::vector<double>& expected, const Buffer& actual, double tolerance = 1e-5) {
    ASSERT_EQ(actual.dataType, DataType::FLOAT);
    ASSERT_EQ(static_cast<std::int64_t>(expected.size()), actual.elementCount());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(closeRelative(expected[i], actual.as<const float>()[i], tolerance))
            << i << ": " << expected[i] << " vs " << actual.as<const float>()[i];
}

inline void expectDims(const Buffer& b, const Dimensions& dims) {
    ASSERT_EQ(b.dims.rank, dims.rank);
    for (int i = 0; i < dims.rank; ++i)
        EXPECT_EQ(b.dims.sizes[i], dims.sizes[i]) << "size " << i;
}

// The message of the std::exception that `f` throws ("" when it throws none).
template <class F>
std::string thrownMessage(F&& f) {
    // An exception whose own message is empty looks the same as no exception. Types not derived
    // from std::exception pass through to the caller.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A layer's rank-1 blob of plain floats.
inline void addFloatBlob(protobuf_dnn::LayerParameter* layer, const std::vector<float>& values) {
    // Blobs take their index from the order of the calls, and an empty list still adds a blob
    // without data.
    auto* b = layer->add_blobs();
    for (float v : values)
        b->add_data(v);
}

}  // namespace dnn::testing
