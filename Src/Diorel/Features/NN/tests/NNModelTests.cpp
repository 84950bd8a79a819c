/*
 * Builds small networks in memory, saves them as "model.dnn" in a temporary lens folder and drives
 * NNModel over them from loading to results. The common path is asset, then placeholders, then a
 * filled input buffer, run, and update(true), after which the output buffer can be compared. The
 * relu fixture supplies the network, the input pattern and the expected answer, so the tests
 * differ in how they load, run, cancel, profile or copy the model. Refused calls are checked by
 * their exact message, and the scene form is written and read back in the same order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/tests/Profiling/ProfilingTestSupport.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Features/NN/Primitives/Builders.h"
#include "Src/Diorel/Features/NN/Primitives/MLAsset.h"
#include "Src/Diorel/Features/NN/Primitives/NNModel.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "dnn/tests/ModelWriter.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Features::NN::Primitives;

namespace {

// "image" (3 x 5 x 7) through a relu to "activation", in a lens folder as "model.dnn".
struct ReluLens {
    // Declared first and so destroyed last: the folder outlives the scene and the asset that were
    // made over it.
    QuorTesting::TempFolder folder;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<MLAsset> asset;

    // The order matters: the network is written into the folder, the scene is made over that
    // folder, and the asset then takes the scene's raw pointer and names the file relative to the
    // lens.
    ReluLens() {
        protobuf_dnn::NetParameter net;
        // The network counts batch, channels, height, width, while the placeholders give width,
        // height, channels, so this input is matched by the shape {7, 5, 3}.
        dnn::testing::setInput(net, "image", 1, 3, 5, 7);
        dnn::testing::addLayer(net, "relu", "relu", {"image"}, {"activation"});
        folder.write("model.dnn", net.SerializeAsString());
        scene = std::make_unique<Scene>(Testing::makeLens(0, folder.path()));
        asset = std::make_shared<MLAsset>(scene.get(), std::string("model.dnn"));
    }

    // The shapes are parameters so that a test can hand in one that disagrees with the network;
    // the names match the network's own.
    static std::vector<std::shared_ptr<BasePlaceholder>> placeholders(glm::vec3 input, glm::vec3 output) {
        return {InputBuilder::createInputBuilder()->setName("image")->setShape(input)->build(),
                OutputBuilder::createOutputBuilder()->setName("activation")->setShape(output)->build()};
    }
    // Writes a repeating ramp from -3 to 3: index 0 gets -3, index 3 gets 0 and index 6 gets 3.
    // Both signs are needed, since a relu that did nothing would go unnoticed on positive values
    // alone. The buffer must already exist, so the model is built first.
    static void fill(InputPlaceholder& input) {
        auto& buffer = *input.getSharedBuffer();
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<float>(i % 7) - 3.0f;
    }
    // Recomputes the expected value from the index instead of reading the input: index 0 gives 0
    // and index 5 gives 2. A failing ASSERT leaves only this helper, and the calling test goes on.
    static void expectRelu(const OutputPlaceholder& output) {
        const auto& buffer = *output.getSharedBuffer();
        // 7 * 5 * 3 elements; the check also keeps an empty buffer from passing the loop without a
        // comparison.
        ASSERT_EQ(buffer.size(), 105u);
        for (std::size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], std::max(0.0f, static_cast<float>(i % 7) - 3.0f)) << i;
    }
};

}  // namespace

TEST(NNModel, LoadsRunsAndCopiesOutputsOnTheCallingThread) {
    ReluLens lens;
    NNModel model(lens.scene.get());
    EXPECT_EQ(model.getState(), ModelState::NotReady);
    EXPECT_FALSE(model.canRun());
    model.setModel(lens.asset);
    // Without asynchronous loading the build has finished when it returns, so the state can be
    // checked at once.
    model.buildFromJS(ReluLens::placeholders({7, 5, 3}, {7, 5, 3}));
    EXPECT_EQ(model.getState(), ModelState::Idle);
    ASSERT_TRUE(model.canRun());
    ReluLens::fill(*model.getInput("image"));
    // Even a run on the calling thread leaves the state at Running; the update below is what
    // returns it to Idle.
    model.run(false);
    EXPECT_EQ(model.getState(), ModelState::Running) << "until the run is taken over";
    model.update(true);
    EXPECT_EQ(model.getState(), ModelState::Idle);
    ReluLens::expectRelu(*model.getOutput("activation"));

    // The loaded state is tested before the list: the same empty list gets the message about empty
    // placeholders on a model that was never built.
    EXPECT_EQ(Testing::failureOf([&] { model.buildFromJS({}); }),
              "MLComponent called build on loaded or currently loading model");
    EXPECT_EQ(Testing::failureOf([&] { model.getInput("other"); }), "Input does not exist");
    EXPECT_EQ(Testing::failureOf([&] { model.getOutput("other"); }), "Output does not exist");
}

// With regression monitoring on, each prediction is one whole "MLNetwork" scope.
TEST(NNModel, APredictionIsOneProfilingScopeWhileRegressionMonitoringIsOn) {
    auto& capture = BV::Testing::globalCapture();
    auto& engine = BV::ProfilingEngine::getGlobal();
    // Drains the engine into the capture, so that what was recorded so far is there before the
    // records are cleared or counted.
    const auto received = [&] {
        engine.flush();
        engine.sync();
        EXPECT_TRUE(capture.fence(engine));
    };
    ReluLens lens;
    NNModel model(lens.scene.get());
    model.setModel(lens.asset);
    model.buildFromJS(ReluLens::placeholders({7, 5, 3}, {7, 5, 3}));
    ReluLens::fill(*model.getInput("image"));
    // Switched on only after the build, so the count below concerns the prediction and not the
    // loading.
    engine.enableFilter("RegressionMonitoring");
    // Draining before the clear keeps late records from earlier work out of the count.
    received();
    capture.clear();
    model.run(false);
    model.update(true);
    received();
    // The engine is global, so the filter is switched off before the checks and does not stay on
    // for later tests.
    engine.disableFilter("RegressionMonitoring");
    int begins = 0, ends = 0;
    // The name sits in the second field, hence the size check before it is read. Begin and end are
    // counted apart, so a scope left open or opened twice would show.
    for (const auto& record : capture.records())
        if (record.fields.size() > 1 && record.fields[1].text == "MLNetwork") {
            begins += record.isCommand(0, BV::MarkerCommand::Begin);
            ends += record.isCommand(0, BV::MarkerCommand::End);
        }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    ReluLens::expectRelu(*model.getOutput("activation"));
}

TEST(NNModel, LoadsAndRunsInTheBackground) {
    ReluLens lens;
    NNModel model(lens.scene.get());
    model.setModel(lens.asset);
    model.setAsyncLoad(true);
    model.buildFromJS(ReluLens::placeholders({7, 5, 3}, {7, 5, 3}));
    // The build above may return before the network is loaded; the state and canRun are checked
    // only after this wait.
    model.waitOnLoading();
    EXPECT_EQ(model.getState(), ModelState::Idle);
    ASSERT_TRUE(model.canRun());
    ReluLens::fill(*model.getInput("image"));
    model.run(true);
    model.run(true);  // a pending run is left alone
    // Completes the pending run, so the outputs can be compared straight away.
    model.update(true);
    EXPECT_EQ(model.getState(), ModelState::Idle);
    ReluLens::expectRelu(*model.getOutput("activation"));

    // A cancelled run's results never reach the outputs, and it drops the finished callback;
    // outside a run cancel changes nothing.
    auto finished =
        std::make_shared<Events::JSStateCallbackBase>(std::make_shared<Events::EventCallback>(), lens.scene.get());
    model.setRunningFinishedCallback(finished);
    // No run is pending here, so the callback must survive.
    model.cancel();
    EXPECT_EQ(model.getRunningFinishedCallback(), finished);
    // Zeroes the output left by the earlier run. Element 4 would be 1 after a relu (4 % 7 - 3), so
    // the zero found at the end shows that the cancelled result was not copied.
    model.getOutput("activation")->updateMat(nullptr);
    model.run(true);
    model.cancel();
    EXPECT_EQ(model.getRunningFinishedCallback(), nullptr);
    EXPECT_EQ(model.getState(), ModelState::Idle);
    // Gives a leftover result its chance to arrive before the output is read.
    model.update(true);
    EXPECT_EQ(model.getOutput("activation")->getSharedBuffer()->at(4), 0.0f);
}

// A 1×1 convolution that swaps the first and third channel of every pixel.
TEST(NNModel, AChannelSwapConvolutionRunsOnTheInputs) {
    QuorTesting::TempFolder folder;
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "image", 1, 3, 2, 2);
    auto* conv = dnn::testing::addLayer(net, "swap", "conv", {"image"}, {"swapped"});
    // Three rows of three weights, one row for each output channel: the first row {0, 0, 1} picks
    // the third input channel, the second keeps the middle one, and the last picks the first.
    dnn::testing::makeConv(conv, 3, 3, 1, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {});
    folder.write("model.dnn", net.SerializeAsString());
    auto scene = std::make_unique<Scene>(Testing::makeLens(0, folder.path()));
    NNModel model(scene.get());
    model.setModel(std::make_shared<MLAsset>(scene.get(), std::string("model.dnn")));
    model.buildFromJS({InputBuilder::createInputBuilder()->setName("image")->setShape({2, 2, 3})->build(),
                       OutputBuilder::createOutputBuilder()->setName("swapped")->setShape({2, 2, 3})->build()});
    auto& input = *model.getInput("image")->getSharedBuffer();
    // Each element holds its own index, so a mixed-up channel or pixel shows: pixel 1 goes in as
    // 3, 4, 5 and comes out as 5, 4, 3.
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(i);
    model.run(false);
    model.update(true);
    const auto& output = *model.getOutput("swapped")->getSharedBuffer();
    // The buffers interleave channels, so channel c of a pixel is at 3 * pixel + c, although the
    // network itself puts channels before rows.
    for (std::size_t pixel = 0; pixel < 4; ++pixel) {
        EXPECT_EQ(output[3 * pixel], input[3 * pixel + 2]);
        EXPECT_EQ(output[3 * pixel + 1], input[3 * pixel + 1]);
        EXPECT_EQ(output[3 * pixel + 2], input[3 * pixel]);
    }
}

// The messages are compared in full, including the line break that ends some of them. The first
// three refusals share one model, which works because a refused build leaves it unloaded.
TEST(NNModel, RefusalsWordForWord) {
    ReluLens lens;
    NNModel model(lens.scene.get());
    EXPECT_EQ(Testing::failureOf([&] { model.buildFromJS({}); }), "MLComponent called build with empty placeholders");
    EXPECT_EQ(Testing::failureOf([&] { model.buildFromJS({nullptr}); }), "MLComponent wrong layout format");
    EXPECT_EQ(Testing::failureOf([&] { model.build(); }), "MLComponent loadModel loading an empty modelFile");
    // 7 is cast past the enum's checks; the refusal must leave the mode at Auto.
    EXPECT_EQ(Testing::failureOf([&] { model.setInferenceMode(static_cast<InferenceMode>(7)); }),
              "Unsupported inference mode");
    EXPECT_EQ(model.getInferenceMode(), InferenceMode::Auto);

    struct Case {
        std::vector<std::shared_ptr<BasePlaceholder>> placeholders;
        const char* failure;
    };
    // A second input for a network that has one, which makes the count wrong.
    auto extra = InputBuilder::createInputBuilder()->setName("second")->setShape({1, 1, 1})->build();
    // Keeps the right shape, so only the name can be the reason for the refusal.
    auto renamed = InputBuilder::createInputBuilder()->setName("picture")->setShape({7, 5, 3})->build();
    const std::vector<Case> cases{
        {{ReluLens::placeholders({7, 5, 3}, {7, 5, 3})[0], extra}, "MLComponent input size mismatch\n"},
        {{renamed}, "MLComponent model and input name mismatch\n"},
    };
    // A new model for each case keeps one refusal from affecting the next.
    for (const Case& c : cases) {
        NNModel checked(lens.scene.get());
        checked.setModel(lens.asset);
        EXPECT_EQ(Testing::failureOf([&] { checked.buildFromJS(c.placeholders); }), c.failure);
    }

    // An output of another shape than the network's.
    NNModel wrong(lens.scene.get());
    wrong.setModel(lens.asset);
    // Width and height are exchanged, so the element count is still 105: the check compares the
    // dimensions, not just the size. Neither the build nor the run refuses; the mismatch surfaces
    // in the update.
    wrong.buildFromJS(ReluLens::placeholders({7, 5, 3}, {5, 7, 3}));
    wrong.run(false);
    EXPECT_EQ(Testing::failureOf([&] { wrong.update(true); }),
              "MLComponent dnn output tensor shape must match user's output shape\n");
}

TEST(NNModel, SceneFormAndCopy) {
    ReluLens lens;
    NNModel model(lens.scene.get());
    model.setModel(lens.asset);
    model.setInferenceMode(InferenceMode::CPU);
    model.setAsyncLoad(true);
    model.buildFromJS(ReluLens::placeholders({7, 5, 3}, {7, 5, 3}));
    // The asset is written in a list of its own ahead of the model, which leaves the reader an
    // object to which the model's reference can be resolved.
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("assets");
        w.begin();
        lens.asset->write(&w);
        w.end();
        w.end();
        w.begin("model");
        model.write(&w);
        w.end();
    });
    Serialization::BinaryDeserializer reader(bytes, lens.scene.get());
    reader.begin("assets");
    reader.begin(0);
    auto asset = std::dynamic_pointer_cast<MLAsset>(reader.deserializeSerializable(nullptr));
    reader.end();
    reader.end();
    NNModel read(lens.scene.get());
    reader.begin("model");
    read.read(&reader);
    reader.end();
    // Links the model to its asset, so it has to come after both were read and before getModel is
    // compared.
    reader.resolveReferences();
    EXPECT_EQ(read.getModel(), asset);
    EXPECT_EQ(read.getInferenceMode(), InferenceMode::CPU);
    EXPECT_TRUE(read.getAsyncLoad());
    ASSERT_EQ(read.getInputs().size(), 1u);
    EXPECT_EQ(read.getInput("image")->getShapeVec3(), glm::vec3(7, 5, 3));
    // Reading restores the settings and placeholders but loads nothing, even with asynchronous
    // loading on.
    EXPECT_EQ(read.getState(), ModelState::NotReady);

    // The original was built asynchronously, so its loading is finished before it is copied; the
    // copy then gets a wait of its own.
    model.waitOnLoading();
    auto copy = model.copy();
    copy->waitOnLoading();
    ASSERT_TRUE(copy->canRun());
    EXPECT_NE(copy->getInput("image"), model.getInput("image")) << "placeholders of its own";
    ReluLens::fill(*copy->getInput("image"));
    copy->run(false);
    copy->update(true);
    ReluLens::expectRelu(*copy->getOutput("activation"));
}
