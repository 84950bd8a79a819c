#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dnn/Dnn.h"
#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/NodeHarness.h"

namespace dnn {
namespace {

using namespace dnn::testing;

protobuf_dnn::LayerParameter* addPRelu(protobuf_dnn::NetParameter& net, const std::string& name,
                                       const std::string& bottom, const std::vector<float>& slopes) {
    auto* layer = addLayer(net, name, "prelu", {bottom}, {name});
    addFloatBlob(layer, slopes);
    return layer;
}

// 3x3 convolution -> PReLU (a slope per channel) -> 1x1 convolution -> PReLU (one slope),
// the two PReLU outputs summed -> PReLU; the first PReLU has two readers, which keeps
// nothing from folding, while "branch" reads the sum too and keeps its PReLU apart.
protobuf_dnn::NetParameter residualBlock(bool sumHasSecondReader) {
    protobuf_dnn::NetParameter net;
    net.set_model_type(protobuf_dnn::NetParameter::CAFFE);
    setInput(net, "data", 1, 3, 6, 5);
    auto* c1 = addLayer(net, "c1", "conv", {"data"}, {"c1"});
    makeConv(c1, 4, 3, 3, seededValues(4 * 3 * 9, 11), seededValues(4, 12));
    c1->set_pad(1);
    addPRelu(net, "p1", "c1", {0.1f, 0.25f, -0.5f, 2.0f});
    auto* c2 = addLayer(net, "c2", "conv", {"p1"}, {"c2"});
    makeConv(c2, 4, 4, 1, seededValues(4 * 4, 13), seededValues(4, 14));
    addPRelu(net, "p2", "c2", {0.2f});
    auto* sum = addLayer(net, "s", "eltwise", {"p1", "p2"}, {"s"});
    sum->set_operation(protobuf_dnn::LayerParameter::SUM);
    addPRelu(net, "p3", "s", {0.3f, -0.1f, 0.05f, 1.5f});
    if (sumHasSecondReader) {
        auto* branch = addLayer(net, "branch", "eltwise", {"s", "p3"}, {"branch"});
        branch->set_operation(protobuf_dnn::LayerParameter::SUM);
    }
    return net;
}

void load(Dnn& dnn, const protobuf_dnn::NetParameter& net) {
    const std::string bytes = net.SerializeAsString();
    dnn.new_dnn_from_proto_bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<std::int32_t>(bytes.size()));
    dnn.setAllConvNode4Caffe();
}

std::vector<float> run(Dnn& dnn, std::vector<float> input, const std::vector<std::string>& outputs, std::size_t pick) {
    std::vector<std::shared_ptr<Buffer>> results;
    dnn.runBuffer(std::make_shared<Buffer>(Dimensions{1, 6, 5, 3}, input.data(), true), outputs, &results);
    const Buffer& out = *results.at(pick);
    return std::vector<float>(out.as<const float>(), out.as<const float>() + out.elementCount());
}

// A PReLU folded into the convolution or sum before it gives the bits the separate
// passes give; asking for the producer's own output as well runs them apart and gives
// the values before the activation.
TEST(FusedPReluTest, FoldedIntoConvolutionsAndSumsGivesTheSeparatePassesBits) {
    Dnn dnn;
    load(dnn, residualBlock(false));
    ASSERT_EQ(dnn.fusedActivations.size(), 3u);  // c1, c2 and s each carry their PReLU
    const std::vector<float> input = seededValues(6 * 5 * 3, 15);

    const std::vector<float> fused = run(dnn, input, {"p3"}, 0);
    const std::vector<float> apart = run(dnn, input, {"c1", "c2", "s", "p3"}, 3);
    ASSERT_EQ(fused.size(), apart.size());
    EXPECT_EQ(std::memcmp(fused.data(), apart.data(), fused.size() * sizeof(float)), 0);
    bool negativeBefore = false, slopedAfter = false;
    const std::vector<float> before = run(dnn, input, {"c1", "p3"}, 0);
    for (float v : before)
        negativeBefore = negativeBefore || v < 0;
    EXPECT_TRUE(negativeBefore);  // c1's own output, not its PReLU's
    for (float v : fused)
        slopedAfter = slopedAfter || v < 0;
    EXPECT_TRUE(slopedAfter);                      // negative slopes and inputs reach the output
    EXPECT_EQ(run(dnn, input, {"p3"}, 0), fused);  // and the next folded run again
}

TEST(FusedPReluTest, AProducerWithAnotherReaderKeepsItsPRelu) {
    Dnn dnn;
    load(dnn, residualBlock(true));
    ASSERT_EQ(dnn.fusedActivations.size(), 2u);  // s is also read by "branch"
    const std::vector<float> input = seededValues(6 * 5 * 3, 16);
    const std::vector<float> fused = run(dnn, input, {"branch"}, 0);
    const std::vector<float> apart = run(dnn, input, {"c1", "c2", "branch"}, 2);
    EXPECT_EQ(std::memcmp(fused.data(), apart.data(), fused.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace dnn
