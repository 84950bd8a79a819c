/*
 * Builds Core ML networks in memory, writes them to a string stream and parses the bytes back, so
 * that the checks see the model a reader of the file would get. Inputs and outputs are configured
 * first, layers are added next, and Finalize runs before the layers' wiring and pooling flags are
 * read. The network also holds a table of shapes by name. The last test shows a converter using
 * that table to carry a known shape from a layer's input to its output.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "coreml/Model.pb.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/CoreMLNetwork.h"
#include "src/ZavaVid/ModelConversion/LayerConverter.h"
#include "src/ZavaVid/ModelConversion/tests/CoreMLTestHelpers.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;
using ::testing::HasSubstr;
namespace Spec = CoreML::Specification;

namespace {
// The output takes the layer's own name, so a later layer reads this one by giving that name as
// its input. The padding flag picks both the message's content and the type tag, which have to
// agree. TransferProto takes the message over, and AddLayer accepts only layers that own theirs.
std::unique_ptr<ProtoLayer> coreMLLayer(const std::string& name, const std::string& input, bool padding) {
    auto layer = std::make_unique<Spec::NeuralNetworkLayer>();
    layer->set_name(name);
    layer->add_input(input);
    layer->add_output(name);
    // Asking for a mutable member is what selects the layer's kind, even if nothing is set in it.
    // The pooling flag starts out true, so a false in the written model can only come from the
    // network.
    if (padding)
        layer->mutable_padding()->mutable_constant();
    else
        layer->mutable_pooling()->set_avgpoolexcludepadding(true);
    return ProtoLayer::TransferProto(padding ? Layer::Pad : Layer::Pool, Backend::DarIDO, std::move(layer));
}

// The shape is in engine order: width, height, channels, batch. The output has an empty shape,
// which the written model shows as an array of no dimensions.
ModelParams oneInput(const std::string& name) {
    ModelParams params;
    params.m_modelInputs = {{name, {224, 224, 3, 1}}};
    params.m_modelOutputs = {{"prob", {}}};
    return params;
}

// A failed parse is recorded but does not stop the caller, which then goes on with whatever the
// model holds.
Spec::Model writtenModel(Network::CoreML& network) {
    std::ostringstream out;
    network.WriteToStream(out);
    Spec::Model model;
    EXPECT_TRUE(model.ParseFromString(out.str()));
    return model;
}
}  // namespace

TEST(CoreMLNetwork, DeclaresArrayInputsAndOutputsByVersion) {
    struct Case {
        CoreMLVersion version;
        std::vector<std::int64_t> shape;
        bool exactMapping;
    };
    // The same engine shape {224, 224, 3, 1} is written as channels, height, width for the older
    // versions; V4 puts two leading ones before these, giving rank five.
    for (const Case& c : {Case{CoreMLVersion::CoreMLSpecV4, {1, 1, 3, 224, 224}, true},
                          Case{CoreMLVersion::CoreMLSpecV3, {3, 224, 224}, false},
                          Case{CoreMLVersion::CoreMLSpecV1, {3, 224, 224}, false}}) {
        SCOPED_TRACE(static_cast<int>(c.version));
        Network::CoreML network;
        network.SetNetworkVersion(c.version);
        network.ConfigureInputsAndOutputs(oneInput("data"));
        const Spec::Model model = writtenModel(network);
        // The written specification version is 1 in all three cases, so it does not follow the
        // version set on the network.
        EXPECT_EQ(model.specificationversion(), 1);
        ASSERT_EQ(model.description().input_size(), 1);
        const auto& input = model.description().input(0);
        EXPECT_EQ(input.name(), "data");
        EXPECT_EQ(input.type().multiarraytype().datatype(), Spec::ArrayFeatureType::FLOAT32);
        EXPECT_EQ(std::vector<std::int64_t>(input.type().multiarraytype().shape().begin(),
                                            input.type().multiarraytype().shape().end()),
                  c.shape);
        ASSERT_EQ(model.description().output_size(), 1);
        EXPECT_EQ(model.description().output(0).name(), "prob");
        EXPECT_TRUE(model.description().output(0).type().has_multiarraytype());
        EXPECT_EQ(model.description().output(0).type().multiarraytype().shape_size(), 0);
        EXPECT_EQ(model.description().output(0).type().multiarraytype().datatype(), Spec::ArrayFeatureType::FLOAT32);
        // For the older versions configuring alone creates no neural network message. The next
        // line then reads protobuf's default instance, whose mapping is not the exact one.
        EXPECT_EQ(model.has_neuralnetwork(), c.exactMapping);
        EXPECT_EQ(model.neuralnetwork().arrayinputshapemapping() == Spec::EXACT_ARRAY_MAPPING, c.exactMapping);
        // The shape table keeps the engine order whatever the version.
        EXPECT_EQ(network.GetShape("data"), (TensorShape{224, 224, 3, 1}));
    }
    // A second configuration appends to the description.
    Network::CoreML network;
    network.ConfigureInputsAndOutputs(oneInput("data"));
    network.ConfigureInputsAndOutputs(oneInput("image"));
    EXPECT_EQ(writtenModel(network).description().input_size(), 2);
}

// The first layer reads "image" although the declared input is "data"; the written model must have
// it read "data". Of the three pools only "afterPad" reads the output of a padding layer added
// before it, so it alone has its exclude flag cleared.
TEST(CoreMLNetwork, LayersJoinTheDeclaredInputAndPoolsBehindPaddingCountIt) {
    Network::CoreML network;
    network.SetNetworkVersion(CoreMLVersion::CoreMLSpecV3);
    network.ConfigureInputsAndOutputs(oneInput("data"));
    EXPECT_EQ(network.GetNumLayers(), 0);
    network.AddLayer(coreMLLayer("pad", "image", true));
    network.AddLayer(coreMLLayer("afterPad", "pad", false));
    // This pool reads another pool, not the padding further up: the rule looks one layer back, so
    // its flag stays true.
    network.AddLayer(coreMLLayer("afterPool", "afterPad", false));
    // A pool before the padding it reads does not count: only earlier ones do.
    network.AddLayer(coreMLLayer("early", "late", false));
    network.AddLayer(coreMLLayer("late", "afterPool", true));
    EXPECT_EQ(network.GetNumLayers(), 5);

    // A layer that only refers to its message, or has none, leaves the network unchanged.
    Spec::NeuralNetworkLayer foreign;
    EXPECT_THAT([&] { network.AddLayer(ProtoLayer::WrapProto(Layer::Pool, Backend::DarIDO, &foreign)); },
                ::testing::ThrowsMessage<RuntimeException>(HasSubstr("Condition m_doesOwnMemory should be true")));
    // A missing message is reported by a different condition than a message that is not owned.
    EXPECT_THAT([&] { network.AddLayer(ProtoLayer::WrapProto(Layer::Pool, Backend::DarIDO, nullptr)); },
                ::testing::ThrowsMessage<RuntimeException>(HasSubstr("Condition !m_proto should be false")));
    EXPECT_EQ(network.GetNumLayers(), 5);
    EXPECT_THAT([&] { network.GetLayer(0); },
                ::testing::ThrowsMessage<MethodNotImplemented>(HasSubstr("Method not implemented : GetLayer")));
    EXPECT_THROW(network.GetSourceModelHash(), MethodNotImplemented);

    network.Finalize();
    const Spec::Model model = writtenModel(network);
    const auto& layers = model.neuralnetwork().layers();
    EXPECT_EQ(layers[0].input(0), "data");
    EXPECT_EQ(layers[1].input(0), "pad");
    EXPECT_FALSE(layers[1].pooling().avgpoolexcludepadding());
    EXPECT_TRUE(layers[2].pooling().avgpoolexcludepadding());
    EXPECT_TRUE(layers[3].pooling().avgpoolexcludepadding());
    // Configuring entered a shape for "data", but by this point the name can no longer be looked
    // up.
    EXPECT_THROW(network.GetShape("data"), RuntimeException);
}

TEST(CoreMLNetwork, ShapeTableKeepsFirstShapesAndRefusesEmptyOnes) {
    Network::CoreML network;
    network.SetShape("x", {4, 4, 8, 1});
    // A second shape for a known name is ignored without an error.
    network.SetShape("x", {2, 2, 2, 1});
    EXPECT_EQ(network.GetShape("x"), (TensorShape{4, 4, 8, 1}));
    EXPECT_THAT([&] { network.SetShape("y", {}); },
                ::testing::ThrowsMessage<RuntimeException>(HasSubstr("Condition tensorShape.empty() should be false")));
    // The refused shape left no entry behind, so the lookup fails as for a name that was never
    // set. The expected text holds the mangled class name, so renaming the class changes it.
    EXPECT_THAT([&] { network.GetShape("y"); },
                ::testing::ThrowsMessage<RuntimeException>(
                    HasSubstr("Network6CoreMLE.GetShape::Condition tensorMapIterator == m_tensorMap.end() "
                              "should be false")));
}

TEST(CoreMLNetwork, FactoryAndFrameworkDirections) {
    Network::Factory factory;
    auto plain = factory.Get(Backend::CoreML);
    ASSERT_NE(dynamic_cast<Network::CoreML*>(plain.get()), nullptr);
    EXPECT_EQ(static_cast<Network::CoreML&>(*plain).GetNetworkVersion(), CoreMLVersion::CoreMLSpecNone);
    // With more than one argument the source back end comes first, then the target, then the
    // version.
    auto versioned = factory.Get(Backend::DarIDO, Backend::CoreML, CoreMLVersion::CoreMLSpecV3);
    EXPECT_EQ(static_cast<Network::CoreML&>(*versioned).GetNetworkVersion(), CoreMLVersion::CoreMLSpecV3);
    EXPECT_EQ(versioned->m_sourceBackendType, Backend::DarIDO);

    // An engine layer goes only to Core ML.
    auto connection = std::make_unique<protobuf_dnn::LayerConnection>();
    connection->add_bottom("data");
    connection->add_top("r");
    connection->mutable_layer()->set_type("relu");
    auto relu = ProtoLayer::TransferProto(Layer::Relu, Backend::DarIDO, std::move(connection));
    LayerConversion::Factory converters;
    // The converter is fetched for an engine target but also writes Core ML layers below: the
    // target given to Convert decides, not the one given to the factory.
    auto converter = converters.Get(Layer::Relu, Backend::DarIDO, Backend::DarIDO);
    const std::unique_ptr<Network::Network> engine = factory.Get(Backend::DarIDO);
    EXPECT_THAT([&] { converter->Convert(*relu, Backend::DarIDO, engine, engine); },
                ::testing::ThrowsMessage<RuntimeException>(HasSubstr("Unsupported target backend")));

    // The one known shape moves to the name the first layer reads.
    auto* coreML = static_cast<Network::CoreML*>(versioned.get());
    // The relu reads "data", which has no shape yet. Convert hands it the shape stored under
    // "input", drops that name, and enters the same shape for the output "r".
    coreML->SetShape("input", {5, 4, 3, 1});
    auto out = converter->Convert(*relu, Backend::CoreML, versioned, engine);
    EXPECT_EQ(coreML->GetShape("data"), (TensorShape{5, 4, 3, 1}));
    EXPECT_EQ(coreML->GetShape("r"), (TensorShape{5, 4, 3, 1}));
    EXPECT_THROW(coreML->GetShape("input"), RuntimeException);
    // The pointer refers to the message held by the converted layer, so "out" has to stay alive
    // while it is read.
    const auto* layer = static_cast<ProtoLayer&>(*out).GetProtoConst<Spec::NeuralNetworkLayer>();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->activation().has_relu());
    EXPECT_EQ(layer->input(0), "data");
    EXPECT_EQ(layer->output(0), "r");
}
