/*
 * Checks the finishing step of an engine network: Finalize drops layers that change nothing, works
 * out the output shapes, turns resize sizes into a ratio and refuses layers the engine cannot run.
 * Each case builds a small network through one helper struct, finalizes it, and then reads the
 * message or the error text. The source back end set on the network decides whether layers may be
 * dropped.
 */
#include <gtest/gtest.h>

#include "dnn/dnn.pb.h"
#include "dnn/tests/ModelWriter.h"
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;

namespace {
// A target network with one input "data" {w, h, c, 1} and the given outputs.
struct Built {
    Network::Darido network;
    protobuf_dnn::NetParameter& net() { return *network.GetNetParameter(); }
    // The output has the layer's name, so layers are chained by name. The returned parameter
    // belongs to the network's message, and changes to it take effect there.
    protobuf_dnn::LayerParameter* add(const std::string& name, const std::string& type,
                                      const std::vector<std::string>& bottoms) {
        return dnn::testing::addLayer(net(), name, type, bottoms, {name});
    }
    // Outputs are declared without a shape; the finishing step has to fill them in.
    Built(TensorShape input, std::vector<std::string> outputs) {
        ModelParams params;
        params.m_modelInputs = {{"data", input}};
        for (auto& o : outputs)
            params.m_modelOutputs.push_back({o, {}});
        network.ConfigureInputsAndOutputs(params);
    }
    // Only the first input is shown, so a concat of two appears with one.
    std::vector<std::string> names() {
        std::vector<std::string> n;
        for (const auto& c : net().layers())
            n.push_back(c.layer().name() + "<" + (c.bottom_size() ? c.bottom(0) : "") + ">" + c.top(0));
        return n;
    }
    // Only errors meant for the user are turned into text; another exception leaves the helper and
    // fails the test.
    std::string finishError() {
        try {
            network.Finalize();
        } catch (const UserVisibleException& e) {
            return e.what();
        }
        return "no error";
    }
};

// The order is batch, height, width, channels, so {1, 4, 4, 2} is the same shape as the engine's
// {4, 4, 2, 1} and such a reshape does nothing.
void reshapeTo(protobuf_dnn::LayerParameter* p, std::vector<int> nhwc) {
    for (int v : nhwc)
        p->add_reshape_dimensions_nhwc(static_cast<std::uint32_t>(v));
}
}  // namespace

TEST(DaridoFinishing, NoOpLayersAreDroppedAndOutputsKeepTheirNames) {
    Built b({4, 4, 2, 1}, {"out"});
    b.add("r", "relu", {"data"});
    reshapeTo(b.add("same", "reshape", {"r"}), {1, 4, 4, 2});
    b.add("s", "sigmoid", {"same"});
    reshapeTo(b.add("out", "reshape", {"s"}), {1, 4, 4, 2});
    b.add("cat2", "concat", {"s", "s"});  // two inputs: never dropped
    // "s" now writes the output name and takes it as its layer name.
    b.network.Finalize();
    // With "same" gone, the sigmoid reads "r" directly. Dropping "out" would lose a declared
    // output, so the sigmoid takes that name, and the concat that read "s" now reads "out".
    EXPECT_EQ(b.names(), (std::vector<std::string>{"r<data>r", "out<r>out", "cat2<out>cat2"}));
    EXPECT_EQ(b.net().model_type(), protobuf_dnn::NetParameter::CAFFE);
    ASSERT_EQ(b.net().outputs_size(), 1);
    EXPECT_EQ(b.net().outputs(0).shape().channels(), 2);
    EXPECT_EQ(b.net().outputs(0).shape().width(), 4);
}

TEST(DaridoFinishing, ResizeGetsItsRatioAndSlicesAreChecked) {
    Built resize({10, 20, 3, 1}, {"up"});
    auto* up = resize.add("up", "resize", {"data"});
    up->set_outputs_x(20);
    up->set_outputs_y(40);
    resize.network.Finalize();
    // 20 / 10 and 40 / 20 both give 2; the ratio replaces the absolute sizes.
    EXPECT_FLOAT_EQ(resize.net().layers(0).layer().resize_ratio(), 2.0f);
    EXPECT_FALSE(resize.net().layers(0).layer().has_outputs_x());

    Built uneven({10, 20, 3, 1}, {"up"});
    auto* bad = uneven.add("up", "resize", {"data"});
    // The width doubles while the height stays at 20, so no single ratio fits.
    bad->set_outputs_x(20);
    bad->set_outputs_y(20);
    EXPECT_EQ(uneven.finishError(), "Only equal spatial upsampling scales for upsampling layers are supported");

    Built reversed({4, 4, 8, 1}, {"cut"});
    auto* cut = reversed.add("cut", "slicerange", {"data"});
    cut->add_slice_point(2);
    cut->add_slice_point(1);
    EXPECT_EQ(reversed.finishError(), "Invalid slice range [2; 1)");

    Built acrossWidth({4, 4, 8, 1}, {"cut"});
    auto* w = acrossWidth.add("cut", "slicerange", {"data"});
    // The range 0 to 2 is in order here, so it is the axis that gets refused.
    w->add_dims(2);
    w->add_slice_point(0);
    w->add_slice_point(2);
    EXPECT_EQ(acrossWidth.finishError(), "Slice is supported along channel axis only");

    // With 7 by 7 pixels and 512 channels neither accepted form applies.
    Built flat({7, 7, 512, 1}, {"f"});
    flat.add("f", "flat", {"data"});
    EXPECT_EQ(flat.finishError(),
              "Flatten layer converter only supports tensors with the channel equal to 1 or with "
              "both height and width equal to 1");

    Built missing({4, 4, 8, 1}, {"r"});
    missing.add("r", "relu", {"nowhere"});
    EXPECT_EQ(missing.finishError(), "Missing input 'nowhere' shape for layer 'r'");
}

TEST(DaridoFinishing, TensorFlowNetworksKeepEveryLayer) {
    Built b({4, 4, 2, 1}, {"same"});
    // This has to be set before Finalize, which would otherwise drop the reshape, as it leaves the
    // shape unchanged.
    b.network.m_sourceBackendType = Backend::TensorFlow;
    reshapeTo(b.add("same", "reshape", {"data"}), {1, 4, 4, 2});
    b.network.Finalize();
    EXPECT_EQ(b.net().layers_size(), 1);
    EXPECT_EQ(b.net().model_type(), protobuf_dnn::NetParameter::TENSOR_FLOW);

    // Shapes the model cannot take leave its outputs as they were.
    Built shapes({4, 4, 2, 1}, {"r"});
    shapes.add("r", "relu", {"data"});
    // The new input size runs through the relu to the output without a Finalize. The second call
    // names an input the model does not have, so it throws and the width stays 3.
    shapes.network.UpdateOutputShapes(std::vector<ModelInputOutput>{{"data", {3, 3, 2, 1}}});
    EXPECT_EQ(shapes.net().outputs(0).shape().width(), 3);
    EXPECT_THROW(shapes.network.UpdateOutputShapes(std::vector<ModelInputOutput>{{"other", {3, 3, 2, 1}}}),
                 UserVisibleException);
    EXPECT_EQ(shapes.net().outputs(0).shape().width(), 3);
}
