/*
 * Parses serialised networks into definitions and checks the inputs, outputs and quantisation flag
 * read from them, along with the texts of refusals. Each test builds a protobuf network, turns it
 * into bytes and loads it through a stream, the route a real model takes. Inputs come from the
 * declared list, else from the input names and dimensions, with the first layer's bottom as the
 * last resort for a name. The final test covers the factory that picks a definition by backend.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Models.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"

using namespace ZavaVid;

namespace {
// The stream ends with this function, so the definition must have taken in what it needs by then.
std::unique_ptr<NetworkDefinitions::Darido> loadDefinition(const std::string& bytes) {
    auto definition = std::make_unique<NetworkDefinitions::Darido>();
    std::istringstream stream(bytes);
    definition->LoadFromStream(stream);
    return definition;
}

// Turns a refusal into its text; a network that loads gives a text that matches none of the
// expected ones.
std::string messageOf(const std::string& bytes) {
    try {
        loadDefinition(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}
}  // namespace

TEST(ZavaVidDaridoDefinition, InputsAndOutputsPlainOrScrambled) {
    protobuf_dnn::NetParameter net = ZavaVidTest::smallNet();
    for (const std::string& bytes :
         {ZavaVidTest::plainBytes(net), ZavaVidTest::scrambledBytes(ZavaVidTest::plainBytes(net))}) {
        auto loaded = loadDefinition(bytes);
        auto& definition = *loaded;
        ASSERT_EQ(definition.GetInputs().size(), 1u);
        EXPECT_EQ(definition.GetInputs()[0].name, "data");
        EXPECT_EQ(definition.GetInputs()[0].shape, (TensorShape{2, 2, 2, 1}));
        ASSERT_EQ(definition.GetOutputs().size(), 1u);
        // No outputs are declared in this network, so the name is that of its last layer's output.
        EXPECT_EQ(definition.GetOutputs()[0].name, "fc");
        // The definition knows the output's name but not its size.
        EXPECT_TRUE(definition.GetOutputs()[0].shape.IsUnspecified());
        EXPECT_FALSE(definition.IsQuantized());
    }
}

TEST(ZavaVidDaridoDefinition, DeclaredInputsWinAndFirstBottomIsTheFallback) {
    protobuf_dnn::NetParameter declared = ZavaVidTest::smallNet();
    // smallNet already has the input "data" and ends in "fc"; both must give way to the declared
    // names.
    auto* io = declared.add_inputs();
    io->set_name("image");
    io->mutable_shape()->set_width(224);
    io->mutable_shape()->set_height(112);
    io->mutable_shape()->set_channels(3);
    io->mutable_shape()->set_batches(1);
    declared.add_outputs()->set_name("scores");
    auto declaredDefinition = loadDefinition(declared.SerializeAsString());
    auto& fromDeclared = *declaredDefinition;
    EXPECT_EQ(fromDeclared.GetInputs()[0].name, "image");
    EXPECT_EQ(fromDeclared.GetInputs()[0].shape, (TensorShape{224, 112, 3, 1}));
    EXPECT_EQ(fromDeclared.GetOutputs()[0].name, "scores");

    protobuf_dnn::NetParameter unnamed;
    // Batch, channels, height, width: 200 comes last and so becomes the width in {200, 224, 3, 1}.
    // Height and width differ so that swapping them would show.
    for (int d : {1, 3, 224, 200})
        unnamed.add_input_dim(d);
    // No input name is set, so "pixels", the first layer's bottom, has to supply it.
    dnn::testing::addLayer(unnamed, "r", "relu", {"pixels"}, {"r"});
    auto bottomDefinition = loadDefinition(unnamed.SerializeAsString());
    auto& fromBottom = *bottomDefinition;
    EXPECT_EQ(fromBottom.GetInputs()[0].name, "pixels");
    EXPECT_EQ(fromBottom.GetInputs()[0].shape, (TensorShape{200, 224, 3, 1}));
}

TEST(ZavaVidDaridoDefinition, MalformedNetworksAreRefused) {
    EXPECT_EQ(messageOf("\xff\xff\xff"),
              "Exception in PN7ZavaVid18NetworkDefinitions6DaridoE.LoadFromStream::Unable "
              "to parse darido proto");
    // An empty stream parses as an empty network, refused like one without layers.
    const std::string noLayersMessage =
        "Exception in PN7ZavaVid18NetworkDefinitions6DaridoE.SetupInputs::Condition "
        "m_net->layers_size() == 0 || m_net->layers(0).bottom_size() == 0 should be false";
    EXPECT_EQ(messageOf(""), noLayersMessage);
    protobuf_dnn::NetParameter noLayers;
    // The name makes the serialised bytes non-empty while the network still has no layers.
    noLayers.set_name("empty net");
    EXPECT_EQ(messageOf(noLayers.SerializeAsString()), noLayersMessage);

    protobuf_dnn::NetParameter shortDims;  // two inputs but four input_dim values
    shortDims.add_input_name("a");
    shortDims.add_input_name("b");
    // Four values describe one input, so none are left for "b".
    for (int d : {1, 1, 1, 1})
        shortDims.add_input_dim(d);
    dnn::testing::addLayer(shortDims, "r", "relu", {"a"}, {"r"});
    // Matches the function alone, which is enough to show that the inputs were what failed.
    EXPECT_NE(messageOf(shortDims.SerializeAsString()).find("SetupInputs::"), std::string::npos);

    protobuf_dnn::NetParameter noTop;
    // The input is valid, so loading gets past SetupInputs and fails on the layer that has no
    // output.
    dnn::testing::setInput(noTop, "data", 1, 1, 1, 1);
    dnn::testing::addLayer(noTop, "r", "relu", {"data"}, {});
    EXPECT_NE(messageOf(noTop.SerializeAsString()).find("SetupOutputs::"), std::string::npos);
}

TEST(ZavaVidDaridoDefinition, QuantisedMeansEveryComputingLayerLinearlyQuantised) {
    using Layer = protobuf_dnn::LayerParameter;
    struct Case {
        std::vector<std::pair<std::string, int>> layers;  // type, method (-1: uncompressed)
        bool quantised;
    };
    // quantize and dequantize do not count as computing layers, but an uncompressed relu does and
    // makes the network unquantised. K-means is a compression too, just not a linear one. With no
    // computing layer at all the answer is true, as nothing contradicts it.
    const Case cases[] = {
        {{}, true},
        {{{"quantize", -1}, {"dequantize", -1}}, true},
        {{{"quantize", -1}, {"conv", Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION}, {"dequantize", -1}}, true},
        {{{"conv", Layer::KMEANS_COMPRESSION}}, false},
        {{{"relu", -1}}, false},
    };
    for (const Case& c : cases) {
        protobuf_dnn::NetParameter net;
        dnn::testing::setInput(net, "data", 1, 1, 1, 1);
        std::string previous = "data";
        for (std::size_t i = 0; i < c.layers.size(); ++i) {
            std::string name = std::to_string(i);
            name.insert(0, 1, 'l');
            // Each layer reads the output of the one before, so the network is a single chain l0,
            // l1, l2 starting at "data".
            auto* layer = dnn::testing::addLayer(net, name, c.layers[i].first, {previous}, {name});
            // -1 leaves the layer without any compression marks.
            if (c.layers[i].second >= 0) {
                layer->set_is_compressed(true);
                layer->set_compression_method(static_cast<Layer::CompressionMethod>(c.layers[i].second));
            }
            previous = name;
        }
        // Without layers there is no last layer to name the output, so one is declared; otherwise
        // loading would fail before the flag could be read.
        if (c.layers.empty())
            net.add_outputs()->set_name("data");
        EXPECT_EQ(loadDefinition(net.SerializeAsString())->IsQuantized(), c.quantised) << c.layers.size();
    }
}

TEST(ZavaVidDefinitionFactory, KindsAndRefusals) {
    NetworkDefinitions::Factory factory;
    EXPECT_EQ(factory.Get(Backend::DarIDO, false)->GetBackendType(), Backend::DarIDO);
    try {
        factory.Get(Backend::CoreML, false);
        // FAIL records the failure and leaves the test, so a backend accepted by mistake does not
        // pass unnoticed.
        FAIL();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(),
                     "Exception in PKN7ZavaVid18NetworkDefinitions7FactoryE.Get::Unsupported backend in "
                     "network definition factory");
    }
    std::istringstream stream(ZavaVidTest::plainBytes(ZavaVidTest::smallNet()));
    // Does both steps in one call: picks the definition for the backend and loads it from the
    // stream.
    auto definition = LoadNetworkDefinition(stream, Backend::DarIDO, false);
    EXPECT_EQ(definition->GetInputs()[0].name, "data");
}
