// The scene recognition kind of the data component over the facade's frames: the labels
// and scores of the last frame with the recogniser's record, and the settings reaching the tracker's
// parameters whether the kind is on or not.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/Data/tests/DataKindScene.h"
#include "Src/Diorel/Components/Data/SceneRecognition.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Type = DataComponent::DataProviderType;
using Prediction = OE::SceneRecognition::Label;

namespace {

// Two kinds of empty frame must be kept apart here: std::nullopt removes the recogniser's record,
// while an empty vector leaves a record that lists nothing. The first keeps the earlier labels and
// the second replaces them.
struct RecognitionScene : Testing::DataKindScene {
    using DataKindScene::DataKindScene;
    // A frame with these results, or without the recogniser's record.
    void frame(std::optional<std::vector<Prediction>> predictions) {
        auto data = std::make_unique<BV::TrackingData>();
        // A new TrackingData already has the record, so the predictions can be written straight
        // through the pointer. For the same reason a frame without it needs an explicit reset.
        if (predictions)
            data->sceneRecognitionTrackerData->predictions = *predictions;
        else
            data->sceneRecognitionTrackerData.reset();
        run(*data);
    }
};

// Reads everything in one eval, so all parts describe the same state. The parts are joined with
// '|' because the label list has commas of its own. Asking for both 'outdoor' and 'Outdoor' shows
// that labels are matched by case.
const std::string READ =
    "(function (r) { return [r.sceneRecognitionDataAvailable(), r.getPredictionsCsv(),"
    " r.hasLabel('outdoor'), r.hasLabel('Outdoor'), r.getLabelScore('indoor')].join('|'); })"
    "(data().getData('SceneRecognition'))";

}  // namespace

TEST(SceneRecognitionData, LabelsAndScoresOfTheLastFrameWithARecord) {
    RecognitionScene s;
    s.component->activateProviderByType(Type::SceneRecognition);
    // Before any frame the label list is the empty part between the first two bars, and the score
    // of an unknown label is 0 and not an error.
    EXPECT_EQ(s.eval(READ), "false||false|false|0");
    // Script numbers are doubles, so the score 0.1f is widened and printed with its rounding
    // error, 0.10000000149011612. The native getter below is compared with 0.1f for the same
    // reason.
    s.frame(std::vector<Prediction>{{"outdoor", 0.9f}, {"indoor", 0.1f}});
    EXPECT_EQ(s.eval(READ), "true|outdoor,indoor|true|false|0.10000000149011612") << "the score's 32-bit float";
    auto recognition = std::static_pointer_cast<SceneRecognition>(s.component->getDataByType(Type::SceneRecognition));
    ASSERT_TRUE(recognition);
    EXPECT_EQ(recognition->getLabelScore("indoor"), 0.1f) << "as a 32-bit float";
    s.frame(std::nullopt);
    EXPECT_EQ(recognition->getPredictionsCsv(), "outdoor,indoor") << "a frame without results keeps them";
    s.component->deactivateProviderByType(Type::SceneRecognition);
    // This frame has a record, but the kind is off, so 'beach' must not take the place of the
    // labels already held.
    s.frame(std::vector<Prediction>{{"beach", 0.7f}});
    EXPECT_TRUE(recognition->hasLabel("outdoor")) << "an inactive kind keeps the last active frame's";
    s.component->activateProviderByType(Type::SceneRecognition);
    // Unlike the frame without a record above, this one has an answer, namely no labels, and the
    // list becomes empty.
    s.frame(std::vector<Prediction>{});
    EXPECT_EQ(recognition->getPredictionsCsv(), "") << "a record with nothing recognised is the frame's answer";
}

TEST(SceneRecognitionData, SettingsReachTheTrackerEvenWhileInactive) {
    RecognitionScene s;
    s.component->activateProviderByType(Type::SceneRecognition);
    EXPECT_EQ(s.component->getTrackingRequirement(), 0x40000u);
    // The setters run in one script function and none of them refuses its value, not even the
    // window minimum of -1. The weight 0.3 is a double in the script and is stored as a float, so
    // the check below compares with 0.3f.
    EXPECT_EQ(s.eval("(function (r) { r.setPastWeight(0.3); r.setNumFramesInWindow(4); r.setMinFramesInWindow(-1);"
                     " r.setShouldWarpImage(true); r.setModelDataPath(null); })(data().getData('SceneRecognition'))"),
              "undefined");
    // The number 2 is not converted to true but refused. The earlier value stays, which the
    // shouldWarpImage check at the end confirms.
    EXPECT_EQ(s.eval("data().getData('SceneRecognition').setShouldWarpImage(2)"),
              "ERROR: Argument 0: Value is not a boolean");
    // typeof on a missing member gives "undefined" and raises no error, so this shows that scripts
    // have no such setter.
    EXPECT_EQ(s.eval("typeof data().getData('SceneRecognition').setEnableCatalystSgemmTuning"), "undefined");
    s.component->deactivateProviderByType(Type::SceneRecognition);
    BV::TrackingParameters parameters;
    // A path is put in beforehand so that the empty one at the end must come from
    // updateTrackingParameters. Without it, a setting that was never written would look the same
    // as a cleared one.
    parameters.sceneRecognitionParameters->modelDataPath = "stale";
    s.component->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.sceneRecognitionParameters->pastWeight, 0.3f);
    EXPECT_EQ(parameters.sceneRecognitionParameters->numFramesInWindow, 4);
    EXPECT_EQ(parameters.sceneRecognitionParameters->minFramesInWindow, -1) << "unchecked";
    EXPECT_TRUE(parameters.sceneRecognitionParameters->shouldWarpImage);
    EXPECT_EQ(parameters.sceneRecognitionParameters->modelDataPath, "") << "null clears the model";
}
