/*
 * Drives an ML component with a tiny relu network and checks in which pass a run starts and in
 * which its results arrive. The fixture writes the network to a folder, makes a scene on that
 * folder and attaches the component; build() then creates the placeholders and fills the input.
 * The tests call onUpdate and render themselves in place of the frame loop, and clear the output
 * between runs so that an old result cannot pass for a new one. The second test covers the stored
 * form, copying and the script side.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/Diorel/Features/NN/Components/MLComponent.h"
#include "Src/Diorel/Features/NN/Primitives/Builders.h"
#include "Src/Diorel/Features/NN/Primitives/MLAsset.h"
#include "Src/Diorel/Features/NN/Primitives/NNModel.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "dnn/tests/ModelWriter.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Features::NN::Primitives;
using Features::NN::Components::MLComponent;
using Timing = MLComponent::FrameTiming;

namespace {

// A lens folder with a relu network and an object holding an ML component built on it.
struct MLLens {
    // Comes before the scene, which loads from this folder, and so is removed only after the scene
    // is gone.
    QuorTesting::TempFolder folder;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<MLComponent> component = std::make_shared<MLComponent>();

    MLLens() {
        protobuf_dnn::NetParameter net;
        // The sizes are batch, channels, height and width, so this is one 4 x 2 image with a
        // single channel, 8 values in all.
        dnn::testing::setInput(net, "image", 1, 1, 2, 4);
        dnn::testing::addLayer(net, "relu", "relu", {"image"}, {"activation"});
        folder.write("model.dnn", net.SerializeAsString());
        scene = std::make_unique<Scene>(Testing::makeLens(0, folder.path()));
        scene->addSceneObject("ml")->addComponent(component);
        // The asset finds the file by its name within the lens folder, so the network has to be
        // written and the scene made before this line.
        component->setModel(std::make_shared<MLAsset>(scene.get(), std::string("model.dnn")));
    }
    void build() {
        // Placeholder shapes run width, height, channels, the reverse of the network's order. The
        // names have to be those of the network's input and output.
        component->buildFromJS(
            {InputBuilder::createInputBuilder()->setName("image")->setShape({4, 2, 1})->build(),
             OutputBuilder::createOutputBuilder()->setName("activation")->setShape({4, 2, 1})->build()});
        // The input exists only after the build. Relu turns -1 into 0 and keeps 2, so the output
        // is zero except at index 5.
        component->getInput("image")->getSharedBuffer()->assign(8, -1.0f);
        component->getInput("image")->getSharedBuffer()->at(5) = 2.0f;
    }
    // Reads the one value that is not zero: 2 after a run, 0 after clearResult.
    float result() const { return component->getOutput("activation")->getSharedBuffer()->at(5); }
    // Handing over no matrix zeroes the output, which makes it visible whether another run has
    // taken place.
    void clearResult() const { component->getOutput("activation")->updateMat(nullptr); }
};

}  // namespace

TEST(MLComponent, RunsStartAndEndInTheirPasses) {
    MLLens lens;
    EXPECT_EQ(lens.component->getRenderOrder(), 0);
    EXPECT_FALSE(lens.component->isRecurring());
    EXPECT_EQ(lens.component->getScheduledStart(), 0);
    // Before a build an immediate run is dropped without an error.
    lens.component->setRunImmediate(true);
    // The request must not stay pending, or the build that follows would be met by a run nobody
    // asked for at that point.
    EXPECT_FALSE(lens.component->isRunRequested());
    lens.build();

    // Once, started and collected in the update pass.
    lens.component->setRunScheduled(false, Timing::Update, Timing::Update);
    // Start and end lie in the same pass, so this one call has to wait for the network to finish.
    lens.component->onUpdate();
    EXPECT_EQ(lens.result(), 2.0f);
    EXPECT_EQ(lens.component->getState(), ModelState::Idle);
    lens.clearResult();
    // The schedule was used up by the first update, so the cleared output stays zero.
    lens.component->onUpdate();
    EXPECT_EQ(lens.result(), 0.0f) << "not recurring";

    // Recurring from the update pass, on the worker, collected while rendering.
    lens.component->setRunScheduled(true, Timing::Update, Timing::OnRender);
    for (int frame = 0; frame < 3; ++frame) {
        lens.clearResult();
        lens.component->onUpdate();
        // The run counts as Running until the render pass collects it, even if the worker is done
        // earlier. Otherwise this check would depend on timing.
        EXPECT_EQ(lens.component->getState(), ModelState::Running);
        // A second run is refused and not queued, and the failed call leaves the first one able to
        // finish.
        EXPECT_EQ(BV::Diorel::Testing::failureOf([&] { lens.component->setRunImmediate(true); }),
                  "MLComponent runImmediate error, trying to start run while currently running\n");
        // Waits for the worker if needed, so the result is complete on return and the next update
        // can start anew.
        lens.component->render(nullptr);
        EXPECT_EQ(lens.result(), 2.0f) << frame;
    }
    lens.component->stop();
    lens.clearResult();
    // Both passes are called, to show that no run starts and that none left over is collected.
    lens.component->onUpdate();
    lens.component->render(nullptr);
    EXPECT_EQ(lens.result(), 0.0f) << "stopped";

    // None to None: the run happens in the render call itself and is collected right after.
    lens.component->setRunScheduled(false, Timing::None, Timing::None);
    lens.clearResult();
    // No update comes first: with this timing the render call alone does the whole run.
    lens.component->render(nullptr);
    EXPECT_EQ(lens.component->getState(), ModelState::Idle);
    EXPECT_EQ(lens.result(), 2.0f);

    // Immediate, synchronous: the results are there when it returns.
    lens.component->setRunImmediate(true);
    EXPECT_EQ(lens.result(), 2.0f);
    // The mode is fixed once the model is loaded; a change has to come before that.
    EXPECT_EQ(BV::Diorel::Testing::failureOf([&] { lens.component->setInferenceMode(InferenceMode::CPU); }),
              "MLComponent can only set inference mode before model loading");
}

TEST(MLComponent, SceneFormCopyAndScripts) {
    MLLens lens;
    lens.component->setRenderOrder(5);
    lens.component->setAutoBuild(true);
    lens.component->setAutoRun(true);
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) { lens.component->write(&w); });
    auto read = std::make_shared<MLComponent>();
    // The component is tied to a scene object before it is read, unlike the fixture's, which goes
    // through addComponent.
    lens.scene->addSceneObject("read")->initComponent(read);
    Serialization::BinaryDeserializer reader(bytes, lens.scene.get());
    read->read(&reader);
    EXPECT_EQ(read->getRenderOrder(), 5);
    EXPECT_TRUE(read->getAutoBuild());
    EXPECT_TRUE(read->getAutoRun());
    const std::string text = read->toString();
    // Only the last 31 characters are compared, the length of the expected ending with its line
    // break.
    EXPECT_EQ(text.substr(text.size() - 31), " async load: 1 done loading: 0\n");

    lens.build();
    auto* copy = dynamic_cast<MLComponent*>(lens.component->copy(lens.scene->addSceneObject("copy").get(), nullptr));
    ASSERT_NE(copy, nullptr);
    // A copy starts from default settings: the order 5 and the two flags set above are not taken
    // over. Its inputs and outputs, however, are there without another build.
    EXPECT_EQ(copy->getRenderOrder(), 0);
    EXPECT_FALSE(copy->getAutoBuild());
    EXPECT_NE(copy->getNNModel(), lens.component->getNNModel());
    // A value other than the original's -1 and 2, so the 3 in the output can only stem from the
    // copy's own input.
    copy->getInput("image")->getSharedBuffer()->assign(8, 3.0f);
    copy->setRunImmediate(true);
    EXPECT_EQ(copy->getOutput("activation")->getSharedBuffer()->at(0), 3.0f) << "the copy runs its own network";

    auto& binder = lens.scene->getScriptManager()->getBinder();
    // A lambda cannot capture a member by name, hence the local. The function keeps a shared
    // reference to the component.
    auto component = lens.component;
    binder.addNativeFunction(
        "ml", [component] { return component; }, Infrastructure::VisibilityLevel::PUBLIC);
    EXPECT_EQ(Testing::evalScript(*lens.scene, "ml().state"), "2");
    EXPECT_EQ(Testing::evalScript(*lens.scene, "ml().state = 1"), "ERROR: Property is read-only");
    // The comma expression makes the call first and then yields the text, in which None shows as
    // its number 1.
    EXPECT_EQ(Testing::evalScript(*lens.scene,
                                  "(ml().runScheduled(true, MachineLearning.FrameTiming.Update, "
                                  "MachineLearning.FrameTiming.None), ml().isRecurring() + ',' + "
                                  "ml().getScheduledEnd())"),
              "true,1");
    // An unknown name is an error in scripts, not null or undefined.
    EXPECT_EQ(Testing::evalScript(*lens.scene, "ml().getInput('nothing')"), "ERROR: Input does not exist");
    // The timings and the inference mode are read as enumerations.
    for (const auto& [script, error] : std::vector<std::pair<std::string, std::string>>{
             {"ml().runScheduled(true, 'x', 1)", "ERROR: Argument 1: Value is not a number (enum)"},
             {"ml().runScheduled(true, 1, {})", "ERROR: Argument 2: Value is not a number (enum)"},
             {"ml().inferenceMode = 'GPU'", "ERROR: Argument 0: Value is not a number (enum)"},
         })
        EXPECT_EQ(Testing::evalScript(*lens.scene, script), error) << script;
}
