// The object-detection provider: settings into the tracking request, objects
// of the last frame, and the hands lenses see.
#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/ContextProviders/internal/ObjectDetectionProvider.h"
#include "Src/Diorel/Primitives/DetectedObject.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {
namespace {

using DetectedObject = Tracking::ObjectDetectorTracker::TrackerData::Object;
using HandObject = Tracking::ObjectDetectorTracker::TrackerData::HandObject;

// A hand with every field set that the tests read back; only the id differs, so that results can
// be matched to their sources.
std::shared_ptr<HandObject> hand(std::int32_t id) {
    auto object = std::make_shared<HandObject>();
    object->label = "hand";
    object->id = id;
    object->center = {0.5f, 0.625f};
    object->size = {0.5f, 0.25f};
    object->palmPoint = {0.5f, 0.6f};
    object->wristPoint = {0.5f, 0.7f};
    object->palmDirection = {0.0f, -1.0f, 0.0f};
    object->normDirection = {1.0f, 0.0f, 0.0f};
    object->handSize = 0.3f;
    object->isPoint = true;
    return object;
}

// A new TrackingData already has its detector record, so only the object list is filled in.
std::unique_ptr<TrackingData> frameWith(std::vector<std::shared_ptr<DetectedObject>> objects) {
    auto data = std::make_unique<TrackingData>();
    data->objectDetectorTrackerData->objects = std::move(objects);
    return data;
}

// Settings travel from the provider into the request, and a refused model name must leave the
// earlier choice in place.
TEST(ObjectDetectionProvider, SettingsGoIntoTheTrackingRequestAndUnknownModelsAreRefused) {
    ObjectDetectionProvider provider;
    EXPECT_EQ(provider.getRequestMappings().at("objectdetection"), 0x80000u);
    provider.setModelDataPath("models/hand.dnn");
    provider.setObjectDetectionModelType("hand");
    provider.setEnableCatalystSgemmTuning(true);
    // Written as try and catch and not as EXPECT_THROW, because the message is checked too. "Hand"
    // differs from the accepted "hand" only in its capital.
    try {
        provider.setObjectDetectionModelType("Hand");
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "N\\A");
    }
    TrackingParameters parameters;
    // A value already in the request must be overwritten and not kept.
    parameters.objectDetectorParameters->modelDataPath = "stale";
    provider.updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.objectDetectorParameters->modelDataPath, "models/hand.dnn");
    // The type is still 1, from "hand": the refused "Hand" did not reset it.
    EXPECT_EQ(parameters.objectDetectorParameters->modelType, 1);
    EXPECT_TRUE(parameters.objectDetectorParameters->enableCatalystSgemmTuning);

    provider.clear();
    // After clear() the defaults are written over the values the same request received before, so
    // the path becomes empty and the type 0 again.
    provider.updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.objectDetectorParameters->modelDataPath, "");
    EXPECT_EQ(parameters.objectDetectorParameters->modelType, 0);
    EXPECT_TRUE(provider.isObjectDetectionSupported());  // the hand detector runs here
}

// Each provider has its own settings and objects: one lens's detector leaves another's alone.
TEST(ObjectDetectionProvider, EachProviderKeepsItsOwnSettingsAndObjects) {
    ObjectDetectionProvider configured;
    ObjectDetectionProvider fresh;
    configured.setModelDataPath("models/hand.dnn");
    configured.setObjectDetectionModelType("hand");
    // The frame is a temporary that is gone after this statement. The hand lives on because the
    // provider shares ownership of the objects.
    configured.updateContext(frameWith({hand(1)}).get());
    EXPECT_EQ(configured.getDetectedObjects().size(), 1u);
    EXPECT_EQ(fresh.parameters().modelDataPath, "");
    EXPECT_EQ(fresh.parameters().modelType, 0);
    EXPECT_FALSE(fresh.parameters().enableCatalystSgemmTuning);
    // The hand model is chosen here too, so that the empty list below shows missing objects and
    // not the filter that hides the general model's objects.
    fresh.setObjectDetectionModelType("hand");
    EXPECT_TRUE(fresh.getDetectedObjects().empty());
}

// Two filters apply: the model type must be the hand model, and the object itself must be a hand.
TEST(ObjectDetectionProvider, LensesSeeTheLastFramesHandsOfTheHandModelOnly) {
    ObjectDetectionProvider provider;
    // The plain object stands between the two hands, so the results also show that the order is
    // kept when something is left out.
    auto frame = frameWith({hand(4), std::make_shared<DetectedObject>(), hand(9)});
    provider.updateContext(frame.get());
    EXPECT_TRUE(provider.getDetectedObjects().empty());  // the general model's objects stay internal

    // No new frame is needed after the switch: the stored objects are filtered when they are asked
    // for, not when the frame arrives.
    provider.setObjectDetectionModelType("hand");
    auto objects = provider.getDetectedObjects();
    ASSERT_EQ(objects.size(), 2u);  // the object that is no hand is left out
    // The list holds the base type; the hand's own values, such as the wrist point, need the
    // derived one.
    auto* first = dynamic_cast<Diorel::Primitives::DetectedHandObject*>(objects[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getId(), 4);
    EXPECT_EQ(objects[1]->getId(), 9);
    EXPECT_EQ(first->getCenter(), glm::vec2(0.5f, 0.625f));
    EXPECT_EQ(first->getSize(), glm::vec2(0.5f, 0.25f));
    EXPECT_EQ(first->getLabel(), "hand");
    EXPECT_EQ(first->getWristPoint(), glm::vec2(0.5f, 0.7f));
    EXPECT_EQ(first->getPalmDirection(), glm::vec3(0.0f, -1.0f, 0.0f));
    EXPECT_FLOAT_EQ(first->getHandSize(), 0.3f);
    EXPECT_TRUE(first->isPosePoint());
    EXPECT_FALSE(first->isPoseOpen());
    EXPECT_NE(provider.getDetectedObjects()[0], objects[0]);  // new values each call

    // A frame without objects, or without tracking data, empties the list.
    provider.updateContext(frameWith({}).get());
    EXPECT_TRUE(provider.getDetectedObjects().empty());
    // Fills the list again, so that the null frame after it has something to empty.
    provider.updateContext(frame.get());
    provider.updateContext(nullptr);
    EXPECT_TRUE(provider.getDetectedObjects().empty());
}

}  // namespace
}  // namespace BV
