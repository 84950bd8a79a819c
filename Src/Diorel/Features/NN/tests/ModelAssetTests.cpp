/*
 * Checks the asset that holds a network file, the builders for its placeholders and transformers,
 * and their script namespace. An asset derives its inputs and outputs from the network, while
 * placeholders stored in a scene file take their place on reading. Builders hand out one product
 * that their setters go on changing. The last test goes through the script namespace at two access
 * levels and checks names, numbers and argument errors.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "Src/Diorel/Features/NN/Common/NeuralEffectsBinds.h"
#include "Src/Diorel/Features/NN/Primitives/Builders.h"
#include "Src/Diorel/Features/NN/Primitives/MLAsset.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "dnn/tests/ModelWriter.h"
#include "src/OE/Common/Utility/File.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Features::NN::Primitives;

namespace {

// "image" (batch 4 of 3 x 5 x 7, NCHW) through a relu to "activation".
std::string writeModel(const QuorTesting::TempFolder& folder, const std::string& name) {
    protobuf_dnn::NetParameter net;
    // All four sizes differ, so a swapped axis or a batch taken for a channel shows in the derived
    // shape.
    dnn::testing::setInput(net, "image", 4, 3, 5, 7);
    dnn::testing::addLayer(net, "relu", "relu", {"image"}, {"activation"});
    return folder.write(name, net.SerializeAsString());
}

}  // namespace

TEST(MLAsset, PlaceholdersComeFromTheNetworkOrTheSceneFile) {
    QuorTesting::TempFolder folder;
    writeModel(folder, "model.dnn");
    auto scene = std::make_unique<Scene>(Testing::makeLens(0, folder.path()));
    auto asset = std::make_shared<MLAsset>(scene.get(), std::string("model.dnn"));
    ASSERT_EQ(asset->getInputs().size(), 1u);
    EXPECT_EQ(asset->getInputs()[0]->getName(), "image");
    // The network's 3 x 5 x 7 comes out reversed, as width 7, height 5 and channels 3.
    EXPECT_EQ(asset->getInputs()[0]->getShapeVec3(), glm::vec3(7, 5, 3));
    EXPECT_EQ(asset->getInputs()[0]->getShape().batch, 1) << "the network's batch is not used";
    ASSERT_EQ(asset->getOutputs().size(), 1u);
    EXPECT_EQ(asset->getOutputs()[0]->getName(), "activation");
    ASSERT_TRUE(asset->getModelFile());
    EXPECT_TRUE(asset->getModelFile()->Exists());
    EXPECT_EQ(asset->getTypeName(), "Asset.MLAsset");
    // The type check also accepts the name of the base type, not just the asset's own.
    EXPECT_TRUE(asset->isOfType("Asset.BinAsset"));

    // The scene file's placeholders win over the network's.
    asset->getInputs()[0]->setName("renamed");
    // The asset is written inside a named block, which the reader has to enter by the same name.
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("asset");
        asset->write(&w);
        w.end();
    });
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    reader.begin("asset");
    // The reader creates the object from what was stored and returns a base pointer. The cast
    // gives null if it made some other type, which the assertion below catches.
    auto read = std::dynamic_pointer_cast<MLAsset>(reader.deserializeSerializable(nullptr));
    reader.end();
    // Done after the block is closed and before the asset is examined, so that references held in
    // the record are filled in by then.
    reader.resolveReferences();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->getInputs().size(), 1u);
    // The network file still says "image", so this name can only come from the stored record.
    EXPECT_EQ(read->getInputs()[0]->getName(), "renamed");
    EXPECT_EQ(read->getOutputs().size(), 1u);
    ASSERT_TRUE(read->getModelFile());

    // Without a file, or with a file that is no network, nothing is derived.
    EXPECT_EQ(Testing::failureOf([&] { MLAsset(scene.get(), std::shared_ptr<Resources::BinFileProvider>()); }), "N\\A");
    // Only a part of the message is looked for, which leaves the rest of its text free to change.
    EXPECT_NE(Testing::failureOf([&] { MLAsset(scene.get(), std::string("missing.dnn")); }).find("not found"),
              std::string::npos);
    folder.write("bad.dnn", "not a network");
    // The helper returns "no failure" when nothing was thrown, so any other text means that the
    // update failed.
    EXPECT_NE(Testing::failureOf([&] { asset->updateModel("bad.dnn"); }), "no failure");
    // The new network has to be read completely before the old placeholders are replaced, or a bad
    // file would leave the asset without them.
    EXPECT_EQ(asset->getInputs()[0]->getName(), "renamed") << "the old placeholders stay";
}

TEST(Builders, ChainAndHandOutOneProduct) {
    // Kept in a variable because the builder is used again after the product has been handed out.
    auto input = InputBuilder::createInputBuilder();
    auto transformer = TransformerBuilder::createTransformerBuilder()
                           ->setFlipX(true)
                           ->setRotation(static_cast<TransformerRotation>(9))
                           ->setFillColor({1, 0, 0, 1})
                           ->build();
    // Each setter returns the builder itself, which is what allows the chain.
    auto placeholder = input->setName("image")->setShape({8, 8, 3})->setTransformer(transformer)->build();
    EXPECT_EQ(placeholder, input->build()) << "the same product every time";
    EXPECT_EQ(placeholder->getTransformer(), transformer);
    EXPECT_EQ(static_cast<int32_t>(transformer->getRotation()), 9) << "stored without a check";
    // The placeholder already handed out changes too, as builder and caller share one object.
    // Separate placeholders need separate builders.
    input->setTransformer(nullptr);
    EXPECT_EQ(placeholder->getTransformer(), nullptr) << "later setters still change it";
    // This shape asks for 1024 * 1024 * 4 = 4194304 values and is refused by the setter itself,
    // before any build.
    EXPECT_THROW(input->setShape({1024, 1024, 4}), BV::Exception);

    auto output = OutputBuilder::createOutputBuilder()->setName("mask")->setOutputMode(OutputMode::Texture)->build();
    EXPECT_EQ(output->getOutputMode(), OutputMode::Texture);
    OutputBuilder unowned;
    // To return itself, a setter needs a shared pointer that already owns the builder. An object
    // on the stack has none, so builders should come from their create functions.
    EXPECT_THROW(unowned.setName("x"), std::bad_weak_ptr);
    EXPECT_EQ(unowned.build()->getName(), "x") << "stored before the throw";
}

TEST(MachineLearningNamespace, EnumerationsFactoriesAndLevels) {
    struct Case {
        int32_t level;
        const char* inferenceModes;
    };
    // Level 25 sees three more inference modes than level 100. Object.keys lists names in the
    // order they were added, so the order is checked as well.
    for (const Case c :
         {Case{100, "CPU,GPU,Accelerator,Auto"}, Case{25, "CPU,GPU,Accelerator,Auto,NativeCPU,Darido,DSP"}}) {
        SCOPED_TRACE(c.level);
        auto scene = Testing::makeScene(c.level);
        auto eval = [&](const std::string& source) { return Testing::evalScript(*scene, source); };
        EXPECT_EQ(eval("Object.keys(MachineLearning.InferenceMode).join(',')"), c.inferenceModes);
        // TransformerRotation is read as a global here, while the other two are read from the
        // namespace.
        EXPECT_EQ(eval("MachineLearning.OutputMode.Texture + ',' + MachineLearning.FrameTiming.None + ',' + "
                       "TransformerRotation.None"),
                  "1,1,0");
        EXPECT_EQ(eval("MachineLearning.TransformerRotation === undefined && FrameTiming === "
                       "MachineLearning.FrameTiming"),
                  "true");
        // Even a factory without parameters counts its arguments; a surplus one is not ignored.
        EXPECT_EQ(eval("MachineLearning.createInputBuilder(1)"),
                  "ERROR: Wrong argument number count, expected 0, got 1");
        // Every call makes a new builder, so scripts do not share a product by accident.
        EXPECT_EQ(eval("MachineLearning.createInputBuilder() !== MachineLearning.createInputBuilder()"), "true");
        EXPECT_EQ(eval("MachineLearning.createInputBuilder().setName('a').setShape(new vec3(4, 2, 3)).build().shape.x"),
                  "4");
        EXPECT_EQ(eval("MachineLearning.createTransformerBuilder().setFlipX(true).build().matrix.column0.x"), "1");
        // The string '1' would pass as a number in plain script arithmetic; the enumeration
        // setters take real numbers only.
        for (const char* setter : {"createTransformerBuilder().setRotation", "createOutputBuilder().setOutputMode",
                                   "createTransformerBuilder().setHorizontalAlignment"})
            EXPECT_EQ(eval(std::string("MachineLearning.") + setter + "('1')"),
                      "ERROR: Argument 0: Value is not a number (enum)")
                << setter;
        // A builder of the wrong kind is refused. Only the start of the message is compared, so
        // its wording is left open.
        EXPECT_EQ(eval("MachineLearning.createInputBuilder().setTransformer(MachineLearning.createOutputBuilder())")
                      .substr(0, 6),
                  "ERROR:");
    }
}
