/*
 * Checks the engine's own network class and the conversion parts around it: repair of repeated
 * names, renaming, normalisation layers, writing to disk, layer ownership, the factories and
 * converter versions. Tests of existing models serialise a hand-made message, load it as a
 * definition and compare the network's wiring with the expected lines. Another test builds a
 * network layer by layer and runs the written files through the engine. Error texts are largely
 * compared whole, so they are part of what callers may rely on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "src/ZavaVid/tests/Models.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"
#include "testing/base/TempFolder.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;

namespace {
// The message passes through its serialised bytes, so the network works on its own copy and the
// caller's message can still serve for comparison afterwards.
std::shared_ptr<NetworkDefinitions::Darido> definitionOf(const protobuf_dnn::NetParameter& net) {
    auto definition = std::make_shared<NetworkDefinitions::Darido>();
    std::istringstream stream(net.SerializeAsString());
    definition->LoadFromStream(stream);
    return definition;
}

// Gives one line a layer, inputs before outputs, each in stored order: a layer "bn" reading "a"
// and writing "a0" becomes "bn: <a >a0".
std::vector<std::string> wiring(const protobuf_dnn::NetParameter& net) {
    std::vector<std::string> lines;
    for (const auto& c : net.layers()) {
        std::string line = c.layer().name() + ":";
        for (const auto& b : c.bottom())
            line += " <" + b;
        for (const auto& t : c.top())
            line += " >" + t;
        lines.push_back(line);
    }
    return lines;
}

// The type name is stored in the message and also looked up for the layer's type tag, so a name
// the lookup does not know throws here. The layer owns its message and can therefore be added to a
// network.
std::unique_ptr<ProtoLayer> ownedLayer(const std::string& name, const std::string& type, const std::string& bottom,
                                       const std::string& top) {
    auto connection = std::make_unique<protobuf_dnn::LayerConnection>();
    connection->add_bottom(bottom);
    connection->add_top(top);
    connection->mutable_layer()->set_name(name);
    connection->mutable_layer()->set_type(type);
    return ProtoLayer::TransferProto(GetLayerTypeFromDaridoName(type), Backend::DarIDO, std::move(connection));
}
}  // namespace

TEST(DaridoNetwork, RenamesRepeatedOutputsSoEachIsProducedOnce) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 1, 1, 1);
    dnn::testing::addLayer(net, "conv1", "conv", {"data"}, {"a"});
    dnn::testing::addLayer(net, "bn", "batchnorm", {"a"}, {"a"});
    dnn::testing::addLayer(net, "relu", "relu", {"a"}, {"a"});
    dnn::testing::addLayer(net, "pool", "pool", {"a"}, {"p"});
    dnn::testing::addLayer(net, "x", "relu", {"p"}, {"x1"});
    dnn::testing::addLayer(net, "y", "relu", {"x1"}, {"x1"});
    Network::Darido network(definitionOf(net));
    // The first writer of "a" keeps the name; the next two write "a0" and "a1", and each reader
    // follows the latest writer before it, so "pool" reads "a1". The number is appended to the
    // whole name, which is why the second "x1" becomes "x10".
    EXPECT_EQ(wiring(*network.GetNetParameter()),
              (std::vector<std::string>{"conv1: <data >a", "bn: <a >a0", "relu: <a0 >a1", "pool: <a1 >p", "x: <p >x1",
                                        "y: <x1 >x10"}));
    EXPECT_EQ(network.GetLayer(1)->m_layerType, Layer::BatchNorm);

    protobuf_dnn::NetParameter unique = ZavaVidTest::smallNet();
    // With no repeated outputs the wiring must come through exactly as it was.
    Network::Darido untouched(definitionOf(unique));
    EXPECT_EQ(wiring(*untouched.GetNetParameter()), wiring(unique));
}

TEST(DaridoNetwork, UpdateConnectionsFollowsChainsAndStopsAtACycle) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 1, 1, 1);
    dnn::testing::addLayer(net, "l0", "relu", {"data"}, {"a"});
    dnn::testing::addLayer(net, "l1", "relu", {"a"}, {"p"});
    dnn::testing::addLayer(net, "l2", "relu", {"p"}, {"z"});
    Network::Darido network(definitionOf(net));
    // "a" goes to "b" and on to "c", so the end of the chain is used. "p" and "q" point at each
    // other, and the walk stops at "q" instead of coming back to "p". A layer whose output is
    // renamed takes the new name as its own, while "l2" only has its input changed and stays "l2".
    network.UpdateConnections({{"a", "b"}, {"b", "c"}, {"p", "q"}, {"q", "p"}});
    EXPECT_EQ(wiring(*network.GetNetParameter()), (std::vector<std::string>{"c: <data >c", "q: <c >q", "l2: <q >z"}));
}

TEST(DaridoNetwork, NormalisationLayersWrapInputsAndOutputs) {
    protobuf_dnn::NetParameter net = ZavaVidTest::smallNet();
    auto* in = net.add_inputs();
    // The declared channel count tells how many values the normalisation blobs need.
    in->set_name("data");
    in->mutable_shape()->set_channels(2);
    auto* out = net.add_outputs();
    out->set_name("fc");
    out->mutable_shape()->set_channels(3);
    Network::Darido network(definitionOf(net));
    // Each name has two lists, which fill the first and second blob. A single value is repeated
    // for every channel, so 0.5 becomes {0.5, 0.5} for the two channels of "data", and an empty
    // second list becomes zeros.
    network.AddNormalization({{"data", {{0.5f}, {}}}, {"fc", {{1.0f}, {0.0f}}}});
    const auto& written = *network.GetNetParameter();
    ASSERT_EQ(written.layers_size(), 4);
    const auto& first = written.layers(0);
    EXPECT_EQ(first.layer().type(), "batchnorm");
    EXPECT_EQ(first.top(0), "data_normalization_fHn5j3o0");
    EXPECT_EQ(std::vector<float>(first.layer().blobs(0).data().begin(), first.layer().blobs(0).data().end()),
              (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(std::vector<float>(first.layer().blobs(1).data().begin(), first.layer().blobs(1).data().end()),
              (std::vector<float>{0.0f, 0.0f}));
    // The layer that used to read "data" now reads the normalised output; without this the new
    // layer would have no effect.
    EXPECT_EQ(written.layers(1).bottom(0), "data_normalization_fHn5j3o0");

    // A fresh network is needed since the first one is already normalised. Two values fit neither
    // of the accepted forms for "fc": one for all, or one for each of its three channels.
    Network::Darido again(definitionOf(net));
    EXPECT_THROW(again.AddNormalization({{"fc", {{1.0f, 2.0f}, {}}}}), UserVisibleException);
}

TEST(DaridoNetwork, BuiltModelLoadsAndRunsScrambledOrPlain) {
    Network::Darido network;
    ModelParams params;
    params.m_modelInputs = {{"data", {2, 1, 1, 1}}};
    params.m_modelOutputs = {{"out", {}}};
    network.ConfigureInputsAndOutputs(params);
    // The engine shape starts with the width, the stored dimensions end with it, so {2, 1, 1, 1}
    // becomes {1, 1, 1, 2}.
    EXPECT_EQ(
        std::vector<int>(network.GetNetParameter()->input_dim().begin(), network.GetNetParameter()->input_dim().end()),
        (std::vector<int>{1, 1, 1, 2}));
    network.AddLayer(ownedLayer("r", "relu", "data", "r"));
    network.AddLayer(ownedLayer("out", "sigmoid", "r", "out"));
    network.SetSourceModelHash(42);
    EXPECT_EQ(network.GetSourceModelHash(), 42u);

    // A layer that only refers to its message is refused and nothing changes.
    auto wrapped = network.GetLayer(0);
    // The wrapper points at a message the network already owns. Taking it over would give the
    // message two owners.
    auto refused = ProtoLayer::WrapProto(
        Layer::Relu, Backend::DarIDO,
        std::static_pointer_cast<ProtoLayer>(wrapped)->GetProtoConst<protobuf_dnn::LayerConnection>());
    EXPECT_THAT([&] { network.AddLayer(std::move(refused)); },
                ::testing::ThrowsMessage<RuntimeException>(::testing::StrEq(
                    "Exception in PN7ZavaVid15ModelConversion10ProtoLayerE.ReleaseMemoryOrThrow::Condition "
                    "m_doesOwnMemory should be true")));
    EXPECT_EQ(network.GetNumLayers(), 2);

    QuorTesting::TempFolder folder;
    const std::filesystem::path dir{folder.path()};
    network.WriteToFile((dir / "scrambled.dnn").string());
    network.WriteToFileWithoutObfuscation((dir / "plain.dnn").string());
    std::vector<std::vector<float>> results;
    // Both files go through the same load call, with nothing said about which form they have.
    for (const char* name : {"scrambled.dnn", "plain.dnn"}) {
        ::ZavaVid::ZavaVid model;
        model.LoadModel((dir / name).string(), Backend::DarIDO, params);
        std::vector<float> x{-1.0f, 2.0f};
        // The tensor refers to the vector's memory, so the vector has to outlive the prediction.
        Tensor t = Tensor::Wrap({2, 1, 1, 1}, TensorFormat{Float32, NHWC}, x.data());
        Tensor y = model.Predict(t, true).at("out");
        const auto* p = reinterpret_cast<const float*>(y.GetData());
        // The values are copied out because the model and its output tensor end with each round of
        // the loop.
        results.emplace_back(p, p + 2);
    }
    EXPECT_EQ(results[0], results[1]);
    // Relu turns {-1, 2} into {0, 2}; the sigmoid of 0 is 0.5, and that of 2 is about 0.881.
    EXPECT_FLOAT_EQ(results[0][0], 0.5f);
    EXPECT_NEAR(results[0][1], 1.0f / (1.0f + std::exp(-2.0f)), 1e-6);
    std::filesystem::remove_all(dir);

    // The directory does not exist, so opening the file fails. Only this exception type is caught;
    // another one fails the test.
    try {
        network.WriteToFile("/nonexistent/dir/model.dnn");
        FAIL();
    } catch (const FileWriteException& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot write to file : /nonexistent/dir/model.dnn"), std::string::npos);
    }
}

TEST(ConversionLayers, TypeNamesOwnershipAndFactory) {
    EXPECT_EQ(GetDaridoNameFromLayerType(Layer::Constant), "const_v2");
    EXPECT_EQ(GetLayerTypeFromDaridoName("slicerange"), Layer::SliceRange);
    EXPECT_EQ(GetLayerTypeFromDaridoName("slice"), Layer::Slice);
    // A miss is the standard lookup error, word for word, in both directions.
    const auto keyNotFound =
        ::testing::ThrowsMessage<std::out_of_range>(::testing::StrEq("unordered_map::at: key not found"));
    EXPECT_THAT([] { GetDaridoNameFromLayerType(static_cast<Layer::Type>(25)); }, keyNotFound);
    // The constant layer is known as "const_v2" only; the shorter name is no alias.
    EXPECT_THAT([] { GetLayerTypeFromDaridoName("const"); }, keyNotFound);

    auto layer = ownedLayer("r", "relu", "a", "b");
    // The pointer is taken before the release, as the test needs it to reach and finally delete
    // the message.
    auto* message = layer->GetProtoConst<protobuf_dnn::LayerConnection>();
    layer->ReleaseMemoryOrThrow();
    // Ownership can be given up once; a second release throws instead of handing out the same
    // message again.
    EXPECT_THAT([&] { layer->ReleaseMemoryOrThrow(); },
                ::testing::ThrowsMessage<RuntimeException>(::testing::StrEq(
                    "Exception in PN7ZavaVid15ModelConversion10ProtoLayerE.ReleaseMemoryOrThrow::Condition "
                    "m_doesOwnMemory should be true")));
    layer.reset();
    EXPECT_EQ(message->top(0), "b") << "a released message outlives its layer";
    delete message;
    // The type in this text starts with PKN, not PN, because the method is const and its object
    // pointer is a pointer to const.
    EXPECT_THAT(
        [] {
            ProtoLayer::WrapProto(Layer::Relu, Backend::DarIDO, nullptr)
                ->GetProtoConst<protobuf_dnn::LayerConnection>();
        },
        ::testing::ThrowsMessage<RuntimeException>(::testing::StrEq(
            "Exception in PKN7ZavaVid15ModelConversion10ProtoLayerE.GetProtoConst::Condition !m_proto should be false")));

    Network::Factory factory;
    auto target = factory.Get(Backend::TensorFlow, Backend::DarIDO);
    EXPECT_EQ(target->m_sourceBackendType, Backend::TensorFlow);
    struct Case {
        std::uint32_t type;
        const char* message;
    };
    // The values are cast straight to the back end type. Two are recognised but not built in and
    // get their own message; the others fall through to the general one.
    for (Case c : {Case{8, "Mace not enabled at compile time"}, Case{16, "Hexagon not enabled at compile time"},
                   Case{4, "Unsupported backend in factory"}, Case{64, "Unsupported backend in factory"}}) {
        try {
            factory.Get(static_cast<Backend::Type>(c.type));
            FAIL() << c.type;
        } catch (const RuntimeException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Exception in PKN7ZavaVid15ModelConversion7Network7FactoryE.Get::") + c.message);
        }
    }
}

TEST(ModelConverter, VersionOfEachConverterPair) {
    EXPECT_EQ(ModelConverter::Version(Backend::DarIDO, Backend::MACE), 3);
    EXPECT_EQ(ModelConverter::Version(Backend::DarIDO, Backend::HEXAGON), 1);
    struct Case {
        Backend::Type source;
        Backend::Type target;
        const char* message;
    };
    // The first two cases have a supported source and fail on the target. The last two name
    // targets that are valid from the engine, yet it is the source that gets reported.
    for (Case c : {Case{Backend::DarIDO, Backend::CoreML, "Destination backend for Version() not supported"},
                   Case{Backend::DarIDO, Backend::DarIDO, "Destination backend for Version() not supported"},
                   Case{Backend::CoreML, Backend::MACE, "Source backend for Version() not supported"},
                   Case{Backend::TensorFlow, Backend::HEXAGON, "Source backend for Version() not supported"}}) {
        try {
            ModelConverter::Version(c.source, c.target);
            FAIL() << c.source << " " << c.target;
        } catch (const RuntimeException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Exception in ModelConverter.Version::") + c.message);
        }
    }
}

TEST(ModelConverter, DefaultConstructedOneRefusesToConvert) {
    // It has neither back ends nor factories: a conversion fails at the definition, before any factory is used.
    const ModelConverter converter;
    std::istringstream stream("not read");
    EXPECT_THAT([&] { converter.Convert(stream, ModelParams{}, ConversionParams{}); },
                ::testing::ThrowsMessage<RuntimeException>(
                    ::testing::HasSubstr("Unsupported backend in network definition factory")));
}
