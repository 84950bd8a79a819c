// The marker tracking component over frames of marker instances made here: requirements
// and parameters of its marker, found and lost callbacks with and without auto enable,
// the pose (or its inverse) through the scene's tracking data, the scene file and copies.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Tracking/MarkerTrackingComponent.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

using namespace BV::Diorel;
using BV::Diorel::Components::MarkerTrackingComponent;
using Instance = Infrastructure::MarkerInstance;

namespace {

// Reports no faces and no expressions, so the marker list is the one input a test can vary.
// getMarkers points into this object: a change to markers is seen through the same address at the
// next update.
class MarkerFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 1; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    const Infrastructure::MarkerTracking* getMarkers() const override { return &markers; }
    Infrastructure::MarkerTracking markers;
};

// Turns by 0.4 radians about +y, then moves. With both a turn and a shift the inverse differs
// clearly from the pose, which the invert test relies on.
const glm::mat4 POSE =
    glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, -0.2f, -3.0f)), 0.4f, glm::vec3(0.0f, 1.0f, 0.0f));

// One object with the component on it and a file-based marker that is built but not set, so a test
// chooses when the component gets it. The callbacks are attached from script and write to one
// global log, which frame() drains.
struct MarkerScene {
    MarkerScene() {
        object = scene->addSceneObject("follower");
        object->addComponent(component);
        // The guard keeps awake from running a second time when addComponent has already woken the
        // component.
        if (!component->isAwake())
            component->awake();
        auto provider = std::make_shared<Resources::FileBasedMarkerProvider>(
            scene.get(), BV::IO::FileInfo("markers/poster", "/lens/", 0));
        marker = std::make_shared<Primitives::MarkerAsset>(scene.get(), BV::uid(), provider);
        // The log goes on globalThis because a var inside the function would be gone by the time
        // frame() evaluates its own script. Both callbacks are compared with null before they are
        // assigned; afterwards that check could no longer tell.
        const std::string setup =
            Testing::evalScript(*scene,
                                "(function () { globalThis.log = [];"
                                "var c = scene.getRootObject(0).getComponent('Component.MarkerTrackingComponent');"
                                "var unset = (c.onMarkerFound === null) + ' ' + (c.onMarkerLost === null);"
                                "c.onMarkerFound = function () { log.push('found'); };"
                                "c.onMarkerLost = function () { log.push('lost'); };"
                                "return unset + ' ' + typeof c.onMarkerFound + ' ' + typeof c.onMarkerLost; })()");
        EXPECT_EQ(setup, "true true function function") << "unset callbacks read null";
    }
    // The path is taken from the marker's own provider, so an instance matches by construction and
    // a test varies just the index or the pose. The reference cast throws std::bad_cast if marker
    // ever gets another kind of provider.
    Instance instance(int32_t index = 0, const glm::mat4& pose = POSE) const {
        Instance made;
        made.modelPath = dynamic_cast<Resources::FileBasedMarkerProvider&>(*marker->getProvider()).getModelName();
        made.index = index;
        made.markerTracked = true;
        made.modelViewMatrix = pose;
        return made;
    }
    // One frame as the host runs it (the tracking update, the components' updates, the
    // queued callbacks); what the callbacks logged.
    std::string frame(std::vector<Instance> instances) {
        // Set for an empty list too: that means tracking ran and saw no marker, which differs from
        // having no tracking data at all.
        data.markers.naturalFeatureAvailable = true;
        data.markers.naturalFeatures = std::move(instances);
        // The system has to hold the new data before the scene updates, since the components read
        // it from there. The callbacks have run by the time the script below looks at the log.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&data);
        scene->update();
        // splice(0) empties the log as it returns it, so each result covers one frame. An empty
        // string means no callback fired; two in one frame would read like "found|lost".
        return Testing::evalScript(*scene, "log.splice(0).join('|')");
    }

    // Members are initialised in this order and destroyed in reverse, so the scene exists before
    // the rest and goes last.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<MarkerTrackingComponent> component = std::make_shared<MarkerTrackingComponent>();
    std::shared_ptr<Primitives::MarkerAsset> marker;
    MarkerFrame data;
};

}  // namespace

// Goes from no marker to a file marker to a code marker on one component, checking at each stage
// what it asks of the tracker.
TEST(MarkerTrackingComponent, WithoutAMarkerItAsksForNothingAndStaysLostSilently) {
    MarkerScene s;
    MarkerTrackingComponent& c = *s.component;
    EXPECT_EQ(c.getTrackingRequirement(), 0u);
    BV::TrackingParameters parameters;
    c.updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.naturalFeatureParameters.models.empty());
    // An instance is present in the frame, yet without a marker set there is nothing to match it
    // against. Neither the first frame nor the second logs a loss.
    EXPECT_EQ(s.frame({s.instance()}), "");
    EXPECT_EQ(s.frame({s.instance()}), "") << "lost stays lost";
    EXPECT_FALSE(c.isTracking());
    EXPECT_FALSE(c.isMarkerTracking());
    EXPECT_FALSE(s.object->isSystemEnabled()) << "auto enable hides it";

    c.setMarker(s.marker);
    EXPECT_EQ(c.getTrackingRequirement(), 0x40u);
    // The same parameters object as above, still empty until now, so the model entry can come from
    // this call alone. The marker's path serves as the key of the model and again as the key of
    // its chunk file.
    c.updateTrackingParameters(parameters);
    ASSERT_EQ(parameters.naturalFeatureParameters.models.count(s.instance().modelPath), 1u);
    EXPECT_EQ(
        parameters.naturalFeatureParameters.models.at(s.instance().modelPath).chunkFiles.count(s.instance().modelPath),
        1u);

    // Replaces the file marker on the live component; the requirement follows the new provider.
    c.setMarker(std::make_shared<Primitives::MarkerAsset>(
        s.scene.get(), BV::uid(), std::make_shared<Resources::QuorcodeMarkerProvider>(s.scene.get())));
    EXPECT_EQ(c.getTrackingRequirement(), 0x400u);
    s.data.markers.codesAvailable = true;
    // The instance still carries the poster's path, which has nothing to do with the code marker.
    // Tracking succeeds regardless, so codes are matched by index and not by path.
    s.data.markers.codes = {s.instance()};
    s.scene->getSystem<Infrastructure::TrackingSystem>()->update(&s.data);
    // Called directly instead of through scene->update(), so the result does not depend on the
    // object, which auto enable has hidden by now.
    c.onTrackingDataUpdated(&s.data);
    EXPECT_TRUE(c.isTracking()) << "a code is the first code instance of its index";
}

TEST(MarkerTrackingComponent, FoundAndLostFireOnChangesOnly) {
    MarkerScene s;
    MarkerTrackingComponent& c = *s.component;
    c.setMarker(s.marker);
    // With auto enable on, showing the object again would reset the found state and add callbacks
    // of its own, as the next test shows.
    c.setAutoEnableWhenTracking(false);
    EXPECT_EQ(s.frame({}), "") << "missing after awake fires nothing";
    EXPECT_TRUE(s.object->isSystemEnabled()) << "without auto enable it is always shown";
    // The component's index is still 0 and the match stands second in the list, so instances are
    // picked by index and not by position.
    EXPECT_EQ(s.frame({s.instance(1), s.instance(0)}), "found");
    EXPECT_TRUE(c.isTracking());
    EXPECT_TRUE(c.isMarkerTracking());
    EXPECT_EQ(s.frame({s.instance()}), "") << "still found";
    EXPECT_EQ(s.frame({s.instance(1)}), "lost") << "only another index";
    EXPECT_TRUE(s.object->isSystemEnabled());
    // Found means that an instance with the right path and index is present, even if it is flagged
    // as untracked. The flag is reported separately by isMarkerTracking.
    Instance untracked = s.instance();
    untracked.markerTracked = false;
    EXPECT_EQ(s.frame({untracked}), "found");
    EXPECT_FALSE(c.isMarkerTracking());

    // No frame runs between the two calls, and no "lost" is logged for the gap. Disabling and
    // enabling still clears the state, so the next frame counts as a first sighting.
    c.setEnabled(false);
    c.setEnabled(true);
    EXPECT_EQ(s.frame({s.instance()}), "found") << "re-enabling reports it afresh";

    // The frame still holds index 0, so changing the wanted index alone is enough to lose the
    // marker.
    c.setMarkerIndex(2);
    EXPECT_EQ(s.frame({s.instance()}), "lost");
}

// A returning marker re-enables its hidden object, which resets the state: found is
// reported in two consecutive frames.
TEST(MarkerTrackingComponent, AutoEnableHidesTheObjectWhileLost) {
    MarkerScene s;
    // Components hear of their owner's enabled changes at once.
    s.scene->setLensLifecycleMode(LensLifecycleMode::Fixed);
    s.component->setMarker(s.marker);
    EXPECT_EQ(s.frame({s.instance()}), "found");
    EXPECT_TRUE(s.object->isSystemEnabled());
    EXPECT_EQ(s.frame({}), "lost");
    EXPECT_FALSE(s.object->isSystemEnabled());
    // The object is already hidden and the state already lost, so nothing is logged.
    EXPECT_EQ(s.frame({}), "");
    // The component must go on receiving tracking updates while its object is disabled, or nothing
    // would ever show the object again.
    EXPECT_EQ(s.frame({s.instance()}), "found");
    EXPECT_TRUE(s.object->isSystemEnabled());
    EXPECT_EQ(s.frame({s.instance()}), "found");
    EXPECT_EQ(s.frame({s.instance()}), "");
}

TEST(MarkerTrackingComponent, TheObjectTakesTheInstancePoseOrItsInverse) {
    MarkerScene s;
    MarkerTrackingComponent& c = *s.component;
    Transform& transform = *s.object->getTransform();
    // A position that neither POSE nor its inverse contains, so an unmoved object can be told from
    // a placed one.
    const glm::mat4 start = glm::translate(glm::mat4(1.0f), glm::vec3(7.0f, 0.0f, 0.0f));
    transform.setLocalTransform(start);
    s.frame({s.instance()});
    EXPECT_EQ(transform.getLocalPosition(), glm::vec3(7.0f, 0.0f, 0.0f)) << "no marker, no move";

    c.setMarker(s.marker);
    // Compares element by element within 1e-5, since the matrix passes through float arithmetic on
    // the way and need not come back bit for bit.
    const auto near = [](const glm::mat4& a, const glm::mat4& b) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (std::abs(a[i][j] - b[i][j]) > 1e-5f)
                    return false;
        return true;
    };
    s.frame({s.instance()});
    EXPECT_TRUE(near(transform.getLocalMatrix(), POSE));
    s.frame({});
    EXPECT_TRUE(near(transform.getLocalMatrix(), POSE)) << "a frame without the marker keeps the pose";

    c.setInvertTransform(true);
    s.frame({s.instance()});
    // The pose times the local matrix gives the identity exactly when the local matrix is the
    // inverse of the pose.
    EXPECT_TRUE(near(POSE * transform.getLocalMatrix(), glm::mat4(1.0f)));

    // The object still holds the inverted pose from the frame above. It is put back to the start
    // so that a write by onUpdate without tracking data would show.
    s.scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
    transform.setLocalTransform(start);
    c.onUpdate();
    EXPECT_EQ(transform.getLocalPosition(), glm::vec3(7.0f, 0.0f, 0.0f)) << "no tracking data yet";
}

class MarkerTrackingSceneFile : public ::testing::TestWithParam<Testing::SceneForm> {};

// The index and both flags are set away from their defaults, so a field dropped on writing or
// reading would show. The second object covers a component saved with no marker.
TEST_P(MarkerTrackingSceneFile, MarkerIndexAndFlagsRoundTripAndCopiesStartUnset) {
    MarkerScene s;
    MarkerTrackingComponent& c = *s.component;
    c.setMarker(s.marker);
    c.setMarkerIndex(3);
    c.setAutoEnableWhenTracking(false);
    c.setInvertTransform(true);
    auto markerless = std::make_shared<MarkerTrackingComponent>();
    s.scene->addSceneObject("markerless")->addComponent(markerless);

    auto loaded = Testing::roundTrip(*s.scene, GetParam());
    auto read = Testing::findComponent<MarkerTrackingComponent>(*loaded, "follower");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->getMarker());
    // The same requirement as before saving, so the provider came back as a file-based one.
    EXPECT_EQ(read->getMarker()->getTrackingRequirement(), 0x40u);
    EXPECT_EQ(read->getMarkerIndex(), 3);
    EXPECT_FALSE(read->getAutoEnableWhenTracking());
    EXPECT_TRUE(read->getInvertTransform());
    auto readMarkerless = Testing::findComponent<MarkerTrackingComponent>(*loaded, "markerless");
    ASSERT_TRUE(readMarkerless);
    EXPECT_FALSE(readMarkerless->getMarker());
    EXPECT_TRUE(readMarkerless->getAutoEnableWhenTracking());

    // The source is brought to Found first; otherwise an Unset copy would not prove that the state
    // is left behind.
    s.frame({s.instance(3)});
    ASSERT_EQ(c.getFoundState(), MarkerTrackingComponent::FoundState::Found);
    auto target = s.scene->addSceneObject("copy");
    auto* copy = dynamic_cast<MarkerTrackingComponent*>(c.copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    // The copy shares the marker asset, the same pointer and not a duplicate. The callbacks that
    // MarkerScene attached to the source do not come along, so the copy's found callback is null.
    EXPECT_EQ(copy->getMarker(), c.getMarker());
    EXPECT_EQ(copy->getMarkerIndex(), 3);
    EXPECT_FALSE(copy->getAutoEnableWhenTracking());
    EXPECT_TRUE(copy->getInvertTransform());
    EXPECT_EQ(copy->getFoundState(), MarkerTrackingComponent::FoundState::Unset);
    EXPECT_EQ(copy->getOnMarkerFoundCallback(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Forms, MarkerTrackingSceneFile,
                         ::testing::Values(Testing::SceneForm::Binary, Testing::SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });
