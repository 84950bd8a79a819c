// The manipulate component's settings and types, its scene-file form, the touch
// component it finds or adds, the frame it picks, its copies and its text.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Logging.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Interaction/ManipulateComponent.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/RenderObjectProvider.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Transform.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {

// Drives the manipulate component from its plain settings up to whole gestures, using two kinds of
// setup. The early tests call the component directly: type switches, scene files, the touch
// component it shares, the frame it works in, copies and text. The gesture and geometry tests use
// ManipulateFrames, which builds a camera and a box and then repeats one cycle: queue input, let
// the provider take it in, run the component's update, look at the box's transform. Screen
// positions there run from 0 to 1 and are derived from the camera, so the tests do not depend on a
// hard-coded place for the box. The helper here turns a thrown exception into its text, and gives
// an empty string when nothing is thrown.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Stands in for the surface tracking component: only its type name matters here.
class SurfaceStandIn final : public Component {
public:
    std::string_view getTypeName() const override { return "Component.Surface"; }
    bool isOfType(std::string_view name) const override {
        return name == "Component.Surface" || Component::isOfType(name);
    }
};

// Walks the type numbers upwards, so the result is ascending whatever order the types were enabled
// or stored in. Callers can compare it with a fixed list.
std::vector<int32_t> enabledTypes(const ManipulateComponent& m) {
    std::vector<int32_t> out;
    for (int32_t type = 0; type < ManipulateComponent::TYPE_COUNT; ++type)
        if (m.isTypeEnabled(type))
            out.push_back(type);
    return out;
}

}  // namespace

TEST(ManipulateComponentTypes, NamesSwitchesAndRangeChecks) {
    EXPECT_EQ(ManipulateComponent::stringToType("translatevertical"), 4);
    EXPECT_EQ(ManipulateComponent::stringToType("translatesphericalwithdepthadjust"), 3);
    // The two lookups report a miss through their result, -1 for a name and an empty string for a
    // number, while the switches checked at the end of this test throw.
    EXPECT_EQ(ManipulateComponent::stringToType("Drag"), -1);
    EXPECT_EQ(ManipulateComponent::typeToString(5), "pan");
    EXPECT_EQ(ManipulateComponent::typeToString(7), "");

    ManipulateComponent m;
    EXPECT_TRUE(enabledTypes(m).empty());
    EXPECT_FALSE(m.isAnyActive());
    m.enableType(2, true);
    m.setTypeActive(2, true);
    m.setTypeActive(0, true);  // active without being enabled still counts
    std::vector<int32_t> active;
    m.getActiveTypes(active);
    // The expected order is the order of activation, 2 and then 0, not the order of the type
    // numbers.
    EXPECT_EQ(active, (std::vector<int32_t>{2, 0}));
    m.enableType(2, false);
    EXPECT_FALSE(m.isTypeActive(2)) << "disabling ends the manipulation";
    // Type 0 is still active here, because disabling type 2 ended only type 2. So it is onDisabled
    // that has to clear the rest.
    m.onDisabled();
    EXPECT_FALSE(m.isAnyActive());
    // The valid numbers are 0 to 5, so 6 and -1 are the nearest values outside on either side.
    for (int32_t bad : {6, -1}) {
        EXPECT_EQ(messageOf([&] { m.enableType(bad, true); }), "ManipulateType error: unknown type");
        EXPECT_EQ(messageOf([&] { m.isTypeEnabled(bad); }), "ManipulateType error: unknown type");
        EXPECT_EQ(messageOf([&] { m.isTypeActive(bad); }), "ManipulateType error: unknown type");
    }
}

class ManipulateComponentSceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(ManipulateComponentSceneFile, LimitsAndEnabledTypesRoundTrip) {
    auto scene = Testing::makeScene();
    auto m = std::make_shared<ManipulateComponent>();
    scene->addSceneObject("o")->addComponent(m);
    // Types 0 and 5 are the two ends of the valid range, so a loop that stops one short on either
    // side would lose one of them.
    m->enableType(0, true);
    m->enableType(5, true);
    m->setMinDistance(1.0f);
    m->setMaxDistance(9.0f);
    // The numbers used here are exactly representable as floats, which is why the checks after
    // reading can ask for equality instead of closeness.
    m->setMinScale(0.5f);
    m->setMaxScale(2.0f);
    m->setMinHeight(-1.0f);
    m->setMaxHeight(4.0f);
    m->setRotationScale(0.25f);
    m->setContextualSwivel(true);

    auto read = Testing::roundTrip(*scene, GetParam());
    auto back = Testing::findComponent<ManipulateComponent>(*read, "o");
    ASSERT_TRUE(back);
    EXPECT_EQ(enabledTypes(*back), (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(back->getMinDistance(), 1.0f);
    EXPECT_EQ(back->getMaxDistance(), 9.0f);
    EXPECT_EQ(back->getMinScale(), 0.5f);
    EXPECT_EQ(back->getMaxScale(), 2.0f);
    EXPECT_EQ(back->getMinHeight(), -1.0f);
    EXPECT_EQ(back->getMaxHeight(), 4.0f);
    EXPECT_EQ(back->getRotationScale(), 0.25f);
    EXPECT_TRUE(back->getContextualSwivel());
}

INSTANTIATE_TEST_SUITE_P(Forms, ManipulateComponentSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

TEST(ManipulateComponentSceneFile, ANameThatIsNoSerializedTypeNameFailsTheRead) {
    auto scene = Testing::makeScene();
    // Writes a component record by hand: the base part through the qualified call, then a free
    // choice of type names, and no limits at all. That allows names the component itself would not
    // write, and shows what read does when the other keys are absent. If read throws, the
    // exception passes straight through to the caller and reader.end() is not reached.
    const auto readTypes = [&scene](const std::vector<std::string>& names, ManipulateComponent& back) {
        ManipulateComponent m;
        Serialization::BinarySerializer writer;
        writer.begin("m");
        m.Component::write(&writer);
        writer.writeStringVec("manipulatetypes", names);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("m");
        back.read(&reader);
        reader.end();
    };

    // The serialized names enable exactly their types.
    ManipulateComponent known;
    // Type 3 is on before the read and off after it: reading replaces the set of enabled types
    // instead of adding to it.
    known.enableType(3, true);
    readTypes({"swivel", "pan"}, known);
    EXPECT_EQ(enabledTypes(known), (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(known.getMaxScale(), ManipulateComponent::NO_LIMIT) << "read defaults";

    // A script name ("Drag") is no serialized name: the lookup fails the read.
    ManipulateComponent crafted;
    try {
        readTypes({"Drag", "swivel"}, crafted);
        // Reached only if the read did not throw. The failure is recorded here because no catch
        // block would run in that case.
        ADD_FAILURE() << "an unknown name was read";
    } catch (const std::out_of_range& e) {
        // The wording is the one libc++ gives for a failed unordered_map::at; another standard
        // library words it differently.
        EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
    }

    // The enabled types are written highest first.
    ManipulateComponent written;
    written.enableType(0, true);
    written.enableType(5, true);
    Serialization::BinarySerializer out;
    out.begin("m");
    written.write(&out);
    out.end();
    std::vector<char> writtenBytes;
    out.close(writtenBytes);
    Serialization::BinaryDeserializer in(writtenBytes, scene.get());
    in.begin("m");
    // Type 5 is "pan" and type 0 is "scale", so enabling 0 first and 5 second still gives "pan"
    // before "scale". The names are read straight from the record, since enabledTypes would hide
    // the order.
    EXPECT_EQ(in.readStringVec("manipulatetypes"), (std::vector<std::string>{"pan", "scale"}));
    in.end();
}

TEST(ManipulateComponentTouch, StartAddsOneInternalTouchComponentOnlyWhenMissing) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("o");
    auto m = std::make_shared<ManipulateComponent>();
    object->addComponent(m);
    BV::Testing::LogCapture log;
    m->onStart();
    // The second start must find the touch component the first one added; otherwise the object
    // would end up with two of them and the log with two lines.
    m->onStart();
    std::vector<TouchComponent*> touches;
    for (Component* component : object->getComponentList())
        if (auto* touch = dynamic_cast<TouchComponent*>(component))
            touches.push_back(touch);
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_TRUE(touches[0]->isInternal());
    EXPECT_TRUE(touches[0]->isEnabled());
    EXPECT_EQ(m->safeGetTouch().get(), touches[0]);
    EXPECT_EQ(log.count("TouchComponent internally added\n"), 1u);

    // An existing touch component is taken as it is.
    auto other = scene->addSceneObject("p");
    auto own = std::make_shared<TouchComponent>();
    other->addComponent(own);
    auto second = std::make_shared<ManipulateComponent>();
    other->addComponent(second);
    // There is no onStart here: safeGetTouch does the search by itself, and the component it finds
    // keeps its non-internal mark.
    EXPECT_EQ(second->safeGetTouch(), own);
    EXPECT_FALSE(own->isInternal());

    // The line names the component's place, the same in every build.
    std::string source;
    auto third = scene->addSceneObject("q");
    auto added = std::make_shared<ManipulateComponent>();
    third->addComponent(added);
    {
        BV::Testing::LogCapture restores;
        // The first callback, which takes finished lines, does nothing. The second receives the
        // source name as an argument of its own, so the test can read it without picking apart a
        // formatted line.
        BV::Logger::setSharedLogger(
            std::make_shared<BV::CallbackLogger>([](unsigned, const char*) {},
                                                 [&source](char*, std::size_t, unsigned, const char* file, const char*,
                                                           unsigned, BV::CallbackLogger::TimePoint) {
                                                     source = file;
                                                     return std::size_t{0};
                                                 }));
        added->onStart();
    }
    // The expected name has no file extension and lacks the Interaction folder seen in the include
    // above, so it is not simply the header's path.
    EXPECT_EQ(source, "Src/Diorel/Components/ManipulateComponent");
}

TEST(ManipulateComponentFrame, TheNearestSurfaceAboveThenTheParentThenTheWorld) {
    auto scene = Testing::makeScene();
    auto top = scene->addSceneObject("top");
    auto middle = scene->addSceneObject("middle");
    auto object = scene->addSceneObject("object");
    // Builds the chain object, middle, top. The surface is later put on top, two levels up, so
    // finding it proves that the search climbs past the direct parent.
    middle->setParent(top.get(), false);
    object->setParent(middle.get(), false);
    auto m = std::make_shared<ManipulateComponent>();
    object->addComponent(m);

    m->updateManipulateFrameProvider();
    EXPECT_EQ(m->getFrameProvider().getFrameObject(), middle) << "no surface: the parent";
    top->addComponent(std::make_shared<SurfaceStandIn>());
    // The frame is chosen when this is called, so it is called again after the surface has been
    // added to the chain.
    m->updateManipulateFrameProvider();
    EXPECT_EQ(m->getFrameProvider().getFrameObject(), top);

    auto root = scene->addSceneObject("root");
    auto alone = std::make_shared<ManipulateComponent>();
    root->addComponent(alone);
    alone->updateManipulateFrameProvider();
    // A null frame object is a valid answer and stands for the world frame; code that uses the
    // provider has to expect it.
    EXPECT_EQ(alone->getFrameProvider().getFrameObject(), nullptr) << "a root object works in the world";
}

TEST(ManipulateComponentCopy, KeepsStateAndTouchAndSevenSettingsButNotContextualSwivel) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("o");
    auto m = std::make_shared<ManipulateComponent>();
    object->addComponent(m);
    auto touch = m->safeGetTouch();
    m->enableType(2, true);
    m->setTypeActive(2, true);
    m->setMinHeight(0.5f);
    m->setMaxDistance(7.0f);
    m->setRotationScale(3.0f);
    m->setContextualSwivel(true);

    auto target = scene->addSceneObject("target");
    // The context is null here, so a copy has to work without one.
    auto* clone = dynamic_cast<ManipulateComponent*>(m->copy(target.get(), nullptr));
    ASSERT_TRUE(clone);
    EXPECT_TRUE(clone->isTypeEnabled(2));
    EXPECT_TRUE(clone->isTypeActive(2));
    // The clone sits on target, yet it answers with the touch component of the original object:
    // the link is copied, and no new search is made on the clone's own object.
    EXPECT_EQ(clone->safeGetTouch(), touch);
    EXPECT_EQ(clone->getMinHeight(), 0.5f);
    EXPECT_EQ(clone->getMaxDistance(), 7.0f);
    EXPECT_EQ(clone->getRotationScale(), 3.0f);
    EXPECT_FALSE(clone->getContextualSwivel());
    // The chosen frame is not carried over, and the frame object stays null until the frame
    // provider is updated on the clone.
    EXPECT_EQ(clone->getFrameProvider().getFrameObject(), nullptr);
}

TEST(ManipulateComponentText, DefaultsPrintWithSixDecimals) {
    ManipulateComponent m;
    const std::string text = m.toString();
    // This is the largest finite float written out in full, the value the upper limits have when
    // none is set.
    const std::string largest = "340282346638528859811704183484516925440.000000";
    // Searches for a part instead of comparing the whole text, so whatever the text holds before
    // the settings does not matter here.
    EXPECT_NE(text.find(", isContextualSwivel: false, minHeight: 0.000000, maxHeight: " + largest +
                        ", minScale: 0.000000, maxScale: " + largest +
                        ", minDistance: 0.000000, maxDistance: " + largest + ", rotationScale: 1.000000"),
              std::string::npos)
        << text;
}

namespace {

using Input::GestureRecord;
// Stands for the box's own screen position in the tables.
constexpr glm::vec2 CENTRE{-1.0f, -1.0f};
using Input::GestureState::BEGAN;
using Input::GestureState::CHANGED;
using Input::GestureState::ENDED;

// A box in front of the camera carrying touch and manipulate components; each frame
// hands its input to the provider and runs the manipulation step.
struct ManipulateFrames {
    // Members are built in the order they are declared, and later ones use earlier ones: the scene
    // must exist before the objects it creates. Destruction runs in reverse, so the shared
    // pointers to components and objects go before the scene, and the backend is let go last.
    std::shared_ptr<Testing::NoGpuBackend> backend = Testing::sharedNoGpuBackend();
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> cameraObject = scene->addSceneObject("camera");
    std::shared_ptr<Camera> camera = std::make_shared<Camera>();
    std::shared_ptr<SceneObject> object = scene->addSceneObject("box");
    std::shared_ptr<TouchComponent> touch = std::make_shared<TouchComponent>();
    std::shared_ptr<ManipulateComponent> manipulate = std::make_shared<ManipulateComponent>();

    // Where the box's centre shows: the camera looks down on it from 1 above.
    glm::vec2 at{0.0f};

    explicit ManipulateFrames(std::initializer_list<int32_t> types) {
        // The camera sits at height 1 and the box at height 0, five units ahead. That keeps the
        // horizontal plane through the box from being seen edge-on, so a screen position can be
        // turned into a point on it.
        cameraObject->getTransform()->setLocalPosition({0.0f, 1.0f, 0.0f});
        cameraObject->addComponent(camera);
        object->getTransform()->setLocalPosition({0.0f, 0.0f, -5.0f});
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
        mesh->layout.calculateVertexSize();
        // One (flat) triangle: a render object takes the box of a mesh it can draw.
        mesh->resizeVertices(3);
        // Two opposite corners and the first one again: the bounds become -0.5 to 0.5 on each
        // axis, which the distance tests rely on. The layout holds a position alone, so the nine
        // floats can be copied in one piece.
        const float data[3][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}};
        std::memcpy(mesh->vertices.data(), data, sizeof data);
        mesh->updateAABBox();
        auto visual = std::make_shared<RenderMeshVisual>();
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
        object->addComponent(visual);
        object->addComponent(touch);
        // The camera and the visual are handed over before the first frame below, because both are
        // needed to work out where the box shows on the screen.
        touch->setCamera(camera);
        touch->addMeshVisual(visual);
        object->addComponent(manipulate);
        for (int32_t type : types)
            manipulate->enableType(type, true);
        frame();  // the rectangles of the first frame
        // Taken once, at the start. Tests that move the box keep using this first position, not
        // its current one.
        at = screenOf(object->getTransform()->getWorldPosition());
    }
    // Projects a world point to screen units from 0 to 1 with the origin at the top left. The
    // division by w gives -1 to 1 on both axes, and y is flipped because it points up there: (0,
    // 0) becomes (0.5, 0.5), and y = 1 becomes 0. The point must lie in front of the camera, or
    // the division gives a meaningless place.
    glm::vec2 screenOf(glm::vec3 world) const {
        glm::vec4 clip = camera->getViewProjectionMatrix() * glm::vec4(world, 1.0f);
        glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {(ndc.x + 1.0f) / 2.0f, (1.0f - ndc.y) / 2.0f};
    }
    Input::TouchDataProvider& input() { return *scene->getTouchDataProvider(); }
    // The provider is updated first so that the component's step sees the input queued since the
    // last frame. Tests therefore add their events before calling this.
    void frame() {
        input().update();
        manipulate->onUpdate();
    }
    // Rotation and translation keep the record's defaults; tests that need them set them on the
    // returned record.
    static GestureRecord gesture(int32_t state, glm::vec2 position, float scale = 1.0f, int32_t touchCount = 0) {
        GestureRecord record;
        record.state = state;
        record.position = position;
        record.scale = scale;
        record.touchCount = touchCount;
        return record;
    }
    glm::vec3 scale() const { return object->getTransform()->getLocalScale(); }
};

// Close to the top left edge of the screen and well away from the box, for input that must miss
// it.
constexpr glm::vec2 CORNER{0.02f, 0.02f};

}  // namespace

TEST(ManipulateComponentGestures, PinchScalesByTheRatioOfSuccessiveEventsInsideTheRects) {
    struct Case {
        const char* name;
        std::vector<GestureRecord> events;  // one per frame
        std::vector<float> scales;          // after each frame
        float minScale = 0.0f;
    };
    // Each scale is the previous one times the ratio of this event's scale to the last event's.
    // First case: 1 * 1.5 / 1 = 1.5, then 1.5 * 2 / 1.5 = 2; the end changes nothing, and the
    // change to 3 after it is ignored because no pinch is active. Both lists of a case need the
    // same length, as one index runs through both.
    const std::vector<Case> cases = {
        {"1.5 then 4/3",
         {ManipulateFrames::gesture(BEGAN, CENTRE), ManipulateFrames::gesture(CHANGED, CENTRE, 1.5f),
          ManipulateFrames::gesture(CHANGED, CENTRE, 2.0f), ManipulateFrames::gesture(ENDED, CENTRE, 2.0f),
          ManipulateFrames::gesture(CHANGED, CENTRE, 3.0f)},
         {1.0f, 1.5f, 2.0f, 2.0f, 2.0f}},
        {"begun outside",
         {ManipulateFrames::gesture(BEGAN, CORNER), ManipulateFrames::gesture(CHANGED, CORNER, 1.5f)},
         {1.0f, 1.0f}},
        // No ratio follows a zero scale: it would make the scale the limit or NaN.
        {"after a zero scale",
         {ManipulateFrames::gesture(BEGAN, CENTRE), ManipulateFrames::gesture(CHANGED, CENTRE, 0.0f),
          ManipulateFrames::gesture(CHANGED, CENTRE, 2.0f), ManipulateFrames::gesture(CHANGED, CENTRE, 3.0f)},
         {1.0f, 0.5f, 0.5f, 0.75f},
         0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManipulateFrames f({ManipulateComponent::Scale, ManipulateComponent::Drag});
        f.manipulate->setMinScale(c.minScale);
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            // Works on a copy because the table is const and is filled before any box exists.
            // CENTRE lies outside the 0 to 1 screen range, so it cannot be mistaken for a real
            // position, and it is swapped for the place measured in this fixture.
            GestureRecord event = c.events[i];
            if (event.position == CENTRE)
                event.position = f.at;
            f.input().addPinchGesture(event);
            f.frame();
            // In the zero case the scale would fall to 0 and is held at the minimum 0.5. The next
            // event, 2, has no usable predecessor and only becomes the new reference; the one
            // after gives 0.5 * 3 / 2 = 0.75.
            EXPECT_NEAR(f.scale().x, c.scales[i], 1e-5f) << "frame " << i;
            EXPECT_NEAR(f.scale().z, c.scales[i], 1e-5f) << "frame " << i;
        }
    }
}

TEST(ManipulateComponentGestures, LimitsApplyOnceAManipulationIsActiveAndOnlyThen) {
    ManipulateFrames f({ManipulateComponent::Scale});
    f.manipulate->setMinScale(2.0f);
    // The height limits contradict each other on purpose, minimum 1 above maximum 0, to fix which
    // one has the last word.
    f.manipulate->setMinHeight(1.0f);
    f.manipulate->setMaxHeight(0.0f);
    f.frame();
    EXPECT_EQ(f.scale(), glm::vec3(1.0f)) << "nothing active: the transform is left alone";
    f.input().addPinchGesture(ManipulateFrames::gesture(BEGAN, f.at));
    f.frame();
    // The beginning pinch carries scale 1 and so changes nothing by itself; the step from 1 to 2
    // comes from the minimum scale alone.
    EXPECT_EQ(f.scale(), glm::vec3(2.0f));
    EXPECT_EQ(f.object->getTransform()->getLocalPosition().y, 1.0f) << "the lower height limit wins";
}

TEST(ManipulateComponentGestures, TouchRulesStartMoveAndEndADrag) {
    using Input::TouchRecord;
    namespace Phase = Input::TouchState;
    ManipulateFrames f({ManipulateComponent::Drag});
    // Sends one touch event, holding all current fingers by id, and runs the frame that handles
    // it.
    auto frameWith = [&](Input::TouchPoints touches) {
        f.input().addTouchEvent(std::move(touches));
        f.frame();
    };
    frameWith({{1u, TouchRecord{Phase::BEGAN, CORNER}}});
    EXPECT_FALSE(f.manipulate->isTypeActive(ManipulateComponent::Drag)) << "begun outside";
    // The finger is now over the box, but its touch began outside; where a touch begins decides
    // whether it can drag.
    frameWith({{1u, TouchRecord{Phase::MOVED, f.at}}});
    EXPECT_FALSE(f.manipulate->isTypeActive(ManipulateComponent::Drag)) << "a later move starts nothing";

    frameWith({{2u, TouchRecord{Phase::BEGAN, f.at}}});
    ASSERT_TRUE(f.manipulate->isTypeActive(ManipulateComponent::Drag));
    EXPECT_EQ(f.manipulate->getState(ManipulateComponent::Drag).touchStart, f.at);
    EXPECT_EQ(f.manipulate->getState(ManipulateComponent::Drag).lastScale, 1.0f);
    frameWith({{2u, TouchRecord{Phase::MOVED, f.at + glm::vec2(0.05f, 0.0f)}}});
    EXPECT_EQ(f.manipulate->getState(ManipulateComponent::Drag).touchPosition, f.at + glm::vec2(0.05f, 0.0f));
    // The grab point follows the finger over the plane at its height.
    const auto& drag = f.manipulate->getState(ManipulateComponent::Drag);
    // The grab offset is in the box's own space, so the box's matrix takes it to the world.
    // Projecting that point back to the screen must give the finger's position, 0.05 to the right
    // of the start.
    glm::vec3 grab = glm::vec3(f.object->getTransform()->getMatrix() * glm::vec4(drag.grabOffset, 1.0f));
    glm::vec2 shown = f.screenOf(grab);
    EXPECT_NEAR(shown.x, f.at.x + 0.05f, 1e-3f);
    EXPECT_NEAR(shown.y, f.at.y, 1e-3f);
    EXPECT_NEAR(grab.y, drag.grabHeight, 1e-4f);
    // Finger 3 begins on the box in the same event that ends the drag, and still no new drag
    // starts in that frame. The event further down also has a single beginning touch, but there no
    // drag is running.
    frameWith({{2u, TouchRecord{Phase::MOVED, f.at + glm::vec2(0.06f, 0.0f)}}, {3u, TouchRecord{Phase::BEGAN, f.at}}});
    EXPECT_FALSE(f.manipulate->isTypeActive(ManipulateComponent::Drag)) << "a second finger ends the drag";

    // Several touches of which exactly one begins: a drag starts at it.
    frameWith({{4u, TouchRecord{Phase::ENDED, CORNER}}, {5u, TouchRecord{Phase::BEGAN, f.at}}});
    EXPECT_TRUE(f.manipulate->isTypeActive(ManipulateComponent::Drag));
    frameWith({{5u, TouchRecord{Phase::ENDED, f.at}}});
    EXPECT_FALSE(f.manipulate->isTypeActive(ManipulateComponent::Drag));
}

TEST(ManipulateComponentGestures, TwoFingerPansStartThePanTypesAndOthersEndThem) {
    // No plain drag is enabled, so any activity seen here comes from the pan gesture with its
    // finger count.
    ManipulateFrames f({ManipulateComponent::Pan, ManipulateComponent::DragVertical});
    f.input().addPanGesture(ManipulateFrames::gesture(BEGAN, f.at, 1.0f, 3));
    f.frame();
    EXPECT_FALSE(f.manipulate->isAnyActive());
    f.input().addPanGesture(ManipulateFrames::gesture(BEGAN, f.at, 1.0f, 2));
    f.frame();
    EXPECT_TRUE(f.manipulate->isTypeActive(ManipulateComponent::Pan));
    EXPECT_TRUE(f.manipulate->isTypeActive(ManipulateComponent::DragVertical));
    // A pan with three fingers not only fails to start these types, it also ends the ones already
    // running.
    f.input().addPanGesture(ManipulateFrames::gesture(BEGAN, f.at, 1.0f, 3));
    f.frame();
    EXPECT_FALSE(f.manipulate->isAnyActive());
}

TEST(ManipulateComponentGestures, EachPanTypeRunsItsOwnManipulation) {
    struct Case {
        const char* name;
        int32_t type;
        bool movesAcross;
    };
    const Case cases[] = {{"vertical drag", ManipulateComponent::DragVertical, false},
                          {"pan", ManipulateComponent::Pan, true}};
    for (const Case& c : cases) {
        ManipulateFrames f({c.type});
        const glm::vec3 before = f.object->getTransform()->getWorldPosition();
        f.input().addPanGesture(ManipulateFrames::gesture(BEGAN, f.at, 1.0f, 2));
        f.frame();
        ASSERT_TRUE(f.manipulate->isTypeActive(c.type)) << c.name;
        auto moved = ManipulateFrames::gesture(CHANGED, f.at, 1.0f, 2);
        // The gesture's position stays the same, so the movement has to come from the translation.
        // Its y is negative because screen y grows downwards.
        moved.translation = {0.1f, -0.1f};  // upwards: the floor at 0 stops a downward move
        f.input().addPanGesture(moved);
        f.frame();
        const glm::vec3 after = f.object->getTransform()->getWorldPosition();
        EXPECT_NE(after.y, before.y) << c.name << ": both pans move up and down";
        // An exact comparison is meant: a vertical drag must leave x untouched, not merely almost
        // so.
        EXPECT_EQ(after.x != before.x, c.movesAcross) << c.name;
    }
}

TEST(ManipulateComponentGeometry, FramePlaneIntersectionsInFrontBehindAndParallel) {
    ManipulateFrames f({});
    // The world frame: the plane y = 0, one below the camera.
    auto below = f.manipulate->intersectManipulateFrame({0.5f, 0.9f});
    EXPECT_TRUE(below.isValid());
    EXPECT_NEAR(below.getIntersectionPoint().y, 0.0f, 1e-4f);
    // This position is in the upper part of the screen, so the ray from the camera rises and its
    // line meets y = 0 only backwards. The point is still filled in, so callers must ask isValid
    // before using it.
    auto above = f.manipulate->intersectManipulateFrame({0.5f, 0.1f});
    EXPECT_FALSE(above.isValid()) << "meets the plane behind the camera";
    EXPECT_NEAR(above.getIntersectionPoint().y, 0.0f, 1e-4f);

    // Sevens serve as a marker, so a write in the parallel case would show.
    glm::vec3 point(7.0f);
    EXPECT_FALSE(intersectLinePlane({0, 1, 0}, 0.0f, {0, 1, 0}, {1, 0, 0}, point));
    EXPECT_EQ(point, glm::vec3(7.0f)) << "parallel: not written";
    // The plane is y = 2, and the line starts at the origin pointing down. It meets the plane at
    // parameter -2, giving (0, 2, 0).
    ASSERT_TRUE(intersectLinePlane({0, 1, 0}, 2.0f, {0, 0, 0}, {0, -1, 0}, point));
    EXPECT_EQ(point, glm::vec3(0, 2, 0)) << "the whole line, also behind the origin";
}

TEST(ManipulateComponentGeometry, DistanceLimitsWorkHorizontally) {
    ManipulateFrames f({});
    auto* transform = f.object->getTransform().get();
    // Near box face at z -4.5: 4.5 ahead of the camera horizontally.
    f.manipulate->setMinDistance(5.0f);
    // The near face is 4.5 away and must be 5, so the box moves back by 0.5, from z = -5 to -5.5.
    // Its height stays as it was, because the push is horizontal.
    f.manipulate->clampWorldPosition();
    EXPECT_NEAR(transform->getWorldPosition().z, -5.5f, 1e-4f);
    EXPECT_NEAR(transform->getWorldPosition().y, 0.0f, 1e-5f);

    // The minimum is cleared first; left at 5 it would conflict with the maximum of 2.
    f.manipulate->setMinDistance(0.0f);
    f.manipulate->setMaxDistance(2.0f);
    transform->setWorldPosition({0.0f, 50.0f, -1.5f});
    f.manipulate->clampWorldPosition();
    EXPECT_NEAR(transform->getWorldPosition().z, -1.5f, 1e-4f) << "high above but horizontally near";
    transform->setWorldPosition({0.0f, 0.0f, -8.0f});
    f.manipulate->clampWorldPosition();
    // Here the object's own position ends at the limit, 2 away from the camera, which leaves the
    // near face at 1.5. The minimum above was measured to the near face instead.
    EXPECT_NEAR(transform->getWorldPosition().z, -2.0f, 1e-4f);

    // The box measured is the render object's, which its provider may set apart from the mesh's.
    ManipulateFrames drawn({});
    auto visual = drawn.touch->getMeshVisuals().at(0).lock();
    ASSERT_TRUE(visual);
    auto* object = visual->getRenderMesh()->getProvider()->acquire().resource;
    ASSERT_NE(object, nullptr);
    // The two vectors act as centre and half size: from z = -5 the near face is at -5 + 1.5 =
    // -3.5. A minimum of 5 then moves the box by 1.5 to -6.5, whereas the mesh's own bounds would
    // have given -5.5.
    object->setAabb({glm::vec3(0.0f), glm::vec3(1.5f)});
    drawn.manipulate->setMinDistance(5.0f);
    drawn.manipulate->clampWorldPosition();
    EXPECT_NEAR(drawn.object->getTransform()->getWorldPosition().z, -6.5f, 1e-4f) << "near face at z -3.5";
}

TEST(ManipulateComponentGeometry, SwivelTurnsByTheScaledTwistAboutTheUpAxisOrTowardsTheCamera) {
    struct Case {
        float rotationScale;
        bool contextual;
        glm::vec3 turn;  // axis times angle
    };
    // The camera looks down on the object from about 11 degrees: a plain swivel turns the
    // other way round than the twist, a contextual one about the line towards the camera.
    const std::vector<Case> cases = {
        {1.0f, false, {0.0f, -0.5f, 0.0f}},
        {2.0f, false, {0.0f, -1.0f, 0.0f}},
        {0.0f, false, {0.0f, 0.0f, 0.0f}},
        {1.0f, true, {0.0f, 0.0f, -0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotationScale << (c.contextual ? " contextual" : ""));
        // A new setup for each case, since a turn left over from the case before would add to the
        // next one.
        ManipulateFrames f({ManipulateComponent::Swivel});
        f.manipulate->setRotationScale(c.rotationScale);
        f.manipulate->setContextualSwivel(c.contextual);
        GestureRecord turn = ManipulateFrames::gesture(CHANGED, f.at);
        turn.rotation = 0.5f;
        // The beginning and the change are queued together and handled within one frame, in the
        // order they were added.
        f.input().addRotateGesture(ManipulateFrames::gesture(BEGAN, f.at));
        f.input().addRotateGesture(turn);
        f.frame();
        glm::quat q = f.object->getTransform()->getLocalRotation();
        // With no turn there is no meaningful axis, so a tiny angle counts as the zero vector.
        // Otherwise the direction sits in the axis: a turn of -0.5 about y comes out as angle 0.5
        // about the downward axis, and the product is (0, -0.5, 0).
        glm::vec3 got = glm::angle(q) < 1e-6f ? glm::vec3(0.0f) : glm::axis(q) * glm::angle(q);
        EXPECT_NEAR(got.x, c.turn.x, 1e-4f);
        EXPECT_NEAR(got.y, c.turn.y, 1e-4f);
        EXPECT_NEAR(got.z, c.turn.z, 1e-4f);
    }
}
