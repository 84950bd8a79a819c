/*
 * Exercises mesh visuals from their place in the scene's entity registry to the arithmetic that
 * fits them into a rectangle. Tests that need a live object build a scene with one visual on it,
 * while those about defaults, flags and setters use a bare visual with no scene. Stored settings
 * are checked in two ways: records written by hand key by key, which can hold values a setter
 * would refuse, and whole scenes written and loaded again in each scene form. Refusals surface as
 * exceptions, which a helper turns into their text so that a test can compare the message
 * directly. The last tests call static functions and need no scene.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Animation/AnimationLinks.h"
#include "Src/Diorel/Components/EffectVisuals/BillboardVisual.h"
#include "Src/Diorel/Components/EffectVisuals/DepthSetter.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Components/EffectVisuals/ParticlesVisual.h"
#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/ClearScreen.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {
// Gives the exception's text, or "" when the action completes, so comparing with "" is the check
// for success. Something thrown that does not derive from std::exception passes through and fails
// the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The type is registered before the visual joins the object and before a test saves or loads the
// scene. readVisualRecord does without this, because it calls read on a visual it has built
// itself.
struct VisualScene {
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> object = scene->addSceneObject("visual");
    std::shared_ptr<BaseMeshVisual> visual = std::make_shared<BaseMeshVisual>();
    VisualScene() {
        Testing::registerBaseMeshVisualType();
        object->addComponent(visual);
    }
};

// A visual record written by hand, read into a fresh visual; the failure text or "".
std::string readVisualRecord(const std::function<void(Serialization::BinarySerializer&)>& fill,
                             std::shared_ptr<BaseMeshVisual>* out = nullptr) {
    // This scene ends with the call, so callers that take the visual through out look at its
    // stored values and nothing that needs a scene.
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("visual");
    auto visual = std::make_shared<BaseMeshVisual>();
    object->initComponent(visual);
    Serialization::BinarySerializer writer;
    fill(writer);
    std::vector<char> bytes;
    // close hands over the finished bytes, so it has to come after fill and before the
    // deserializer is built on them.
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    // A refusal is caught here and not passed on, so out is filled in even after a failed read.
    std::string message = messageOf([&] { visual->read(&reader); });
    if (out)
        *out = visual;
    return message;
}
}  // namespace

// The registry files one visual under its base type and its own type, so both lists must grow and
// shrink together.
TEST(Visual, AwakeListsTheVisualOnceUnderEachOfItsTypesUntilDestroyed) {
    VisualScene s;
    auto second = std::make_shared<BaseMeshVisual>();
    s.object->addComponent(second);
    auto& registry = *s.scene->getEntityRegistry();
    ASSERT_EQ(registry.list<Visual>().size(), 2u);
    EXPECT_EQ(registry.list<Visual>()[0], s.visual.get());
    EXPECT_EQ(registry.list<BaseMeshVisual>().size(), 2u);
    // A repeated awake must not list the visual again; a duplicate would stay behind when destroy
    // removes the first entry.
    s.visual->onAwake();
    EXPECT_EQ(registry.list<Visual>().size(), 2u);
    s.visual->destroy();
    ASSERT_EQ(registry.list<Visual>().size(), 1u);
    // The entry that is left must be the second visual, which shows that destroy took out its own
    // entry and not just the last one.
    EXPECT_EQ(registry.list<Visual>()[0], second.get());
    EXPECT_EQ(registry.list<BaseMeshVisual>().size(), 1u);
}

// Type names are matched in full with their "Component." prefix, so the bare "Visual" is refused
// even though the visual is one.
TEST(Visual, TypeNamesDebugRenderAndFlags) {
    BaseMeshVisual visual;
    EXPECT_TRUE(visual.isOfType("Component.Visual"));
    EXPECT_TRUE(visual.isOfType("Component.BaseMeshVisual"));
    EXPECT_TRUE(visual.isOfType("Component"));
    EXPECT_FALSE(visual.isOfType("Visual"));
    EXPECT_EQ(visual.getVisualHandlerType(), Rendering::VisualHandlerType::BaseMeshVisual);
    EXPECT_TRUE(visual.getFlatFlag0());
    EXPECT_FALSE(visual.getFlatFlag2());
    EXPECT_FALSE(visual.hasDebugRender());
    // The debug render is made on first request: hasDebugRender is false before this call and true
    // after it. Asking again gives the same object, so the question itself must not create one.
    auto debug = visual.getDebugRender();
    EXPECT_TRUE(visual.hasDebugRender());
    EXPECT_EQ(visual.getDebugRender(), debug);
}

// The render flags the flat capture copies: which visuals are drawn with multisample
// antialiasing, and which redraw the whole target from the frame drawn so far (the face
// visuals' are with their tests).
TEST(Visual, RenderFlagsByKind) {
    // antialiased is compared with getFlatFlag0 and redrawsWholeTarget with getFlatFlag2.
    // getFlatFlag1 has no column because it is false for the listed kinds.
    struct Case {
        const char* kind;
        std::shared_ptr<Visual> visual;
        bool antialiased, redrawsWholeTarget;
    };
    const Case cases[] = {
        {"BaseMeshVisual", std::make_shared<BaseMeshVisual>(), true, false},
        {"MaterialMeshVisual", std::make_shared<MaterialMeshVisual>(), true, false},
        {"RenderMeshVisual", std::make_shared<RenderMeshVisual>(), true, false},
        {"ParticlesVisual", std::make_shared<ParticlesVisual>(), true, false},
        {"HairVisual", std::make_shared<HairVisual>(), true, false},
        {"SpriteVisual", std::make_shared<SpriteVisual>(), false, false},
        {"Image", std::make_shared<Image>(), false, false},
        {"BillboardVisual", std::make_shared<BillboardVisual>(), false, false},
        {"LiquifyVisual", std::make_shared<LiquifyVisual>(), false, false},
        {"PostEffectVisual", std::make_shared<PostEffectVisual>(), false, true},
        {"Inpainting", std::make_shared<Inpainting>(), false, true},
        {"DepthSetter", std::make_shared<DepthSetter>(), false, true},
        {"ClearScreen", std::make_shared<ClearScreen>(), false, false},
    };
    // One loop covers the whole table, so the kind is added to each message to tell which row
    // failed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.visual->getFlatFlag0(), c.antialiased) << c.kind;
        EXPECT_FALSE(c.visual->getFlatFlag1()) << c.kind;
        EXPECT_EQ(c.visual->getFlatFlag2(), c.redrawsWholeTarget) << c.kind;
    }
}

TEST(Visual, RecordKeysTheirRefusalsAndValuesStoredAsRead) {
    std::shared_ptr<BaseMeshVisual> visual;
    // A key the visual does not know is no error: the read succeeds and the field keeps its
    // default.
    EXPECT_EQ(readVisualRecord([](auto& w) { w.writeInt32("renderOrder", 5); }, &visual), "");
    EXPECT_EQ(visual->getRenderOrder(), 0);  // the key is all lower case
    EXPECT_EQ(visual->getRenderingSpace(), Primitives::RenderingSpace::ObjectSpace);
    EXPECT_EQ(visual->getStretchMode(), StretchMode::Stretch);
    // Key spelling is uneven, "renderorder" in lower case but "renderSpace" and "stretchMode" in
    // camel case, and existing records depend on it. Here 3 reads as ScreenSpace for the space and
    // as FitHeight for the stretch mode.
    EXPECT_EQ(readVisualRecord(
                  [](auto& w) {
                      w.writeInt32("renderorder", 5);
                      w.writeInt32("renderSpace", 3);
                      w.writeInt32("stretchMode", 3);
                  },
                  &visual),
              "");
    EXPECT_EQ(visual->getRenderOrder(), 5);
    EXPECT_EQ(visual->getRenderingSpace(), Primitives::RenderingSpace::ScreenSpace);
    EXPECT_EQ(visual->getStretchMode(), StretchMode::FitHeight);

    // Unlike the fields below, a stretch mode is checked on reading and fails with the same text
    // as setStretchMode.
    EXPECT_EQ(readVisualRecord([](auto& w) { w.writeInt32("stretchMode", 6); }), "Invalid StretchMode set");

    // Any rendering space is stored, cut to 8 bits.
    const std::pair<int32_t, int> spaces[] = {{0, 0}, {260, 4}, {-1, 255}, {7, 7}};
    // 260 is 256 + 4 and keeps 4; -1 has all bits set and keeps 255; 7 fits and comes back
    // unchanged.
    for (const auto& space : spaces) {
        SCOPED_TRACE(space.first);
        EXPECT_EQ(readVisualRecord([&](auto& w) { w.writeInt32("renderSpace", space.first); }, &visual), "");
        EXPECT_EQ(static_cast<int>(visual->getRenderingSpace()), space.second);
    }

    // Alignments and the shadow mode outside their tables are stored as read (as 8 bits);
    // the alignment offset then asserts and keeps the positive half.
    EXPECT_EQ(readVisualRecord(
                  [](auto& w) {
                      // 3 is the value that setVerticalAlignment refuses further down; a record
                      // gets it in, since reading does not go through that check. The horizontal
                      // -1 comes back as 255.
                      w.writeInt32("verticalAlignment", 3);
                      w.writeInt32("horizontalAlignment", -1);
                      w.writeInt32("meshShadowMode", 7);
                  },
                  &visual),
              "");
    EXPECT_EQ(static_cast<int>(visual->getVerticalAlignment()), 3);
    EXPECT_EQ(static_cast<int>(visual->getHorizontalAlignment()), 255);
    EXPECT_EQ(static_cast<int>(visual->getMeshShadowMode()), 7);
    // Half of the spare room on each axis: (4 - 2) / 2 = 1 across and (2 - 0) / 2 = 1 up. Neither
    // alignment is a known one, so neither sign is flipped.
    EXPECT_EQ(BaseMeshVisual::calculateAlignmentOffset(visual->getHorizontalAlignment(), visual->getVerticalAlignment(),
                                                       {4, 2, 0}, {2, 0, 0}),
              glm::vec3(1, 1, 0));
}

class MeshVisualSceneFile : public ::testing::TestWithParam<SceneForm> {};

// Each setting gets a value of its own, so that a field lost, or swapped with another of its type,
// shows after loading.
TEST_P(MeshVisualSceneFile, SettingsAndBlendShapeStateRoundTrip) {
    VisualScene s;
    auto screen = std::make_shared<ScreenTransform>();
    BaseMeshVisual& v = *s.visual;
    v.setRenderOrder(7);
    v.setInternalRenderOrder(-2);
    v.setStoredRenderingSpace(Primitives::RenderingSpace::WorldSpace);
    v.setStretchMode(StretchMode::FillAndCut);
    v.setHorizontalAlignment(Alignment::Horizontal::Right);
    v.setVerticalAlignment(Alignment::Vertical::Bottom);
    v.setMeshShadowMode(MeshShadowMode::Receiver);
    v.setShadowColor({0.5f, 0.25f, 1, 0.5f});
    v.setShadowDensity(0.3f);
    // The run-time weight must not reach the file, while the normal-blended switch on the next
    // line must. Together they show that the state is written, but not its current weights.
    v.getOwnBlendShapesState().setBlendShape("smile", 0.75f, 1.0f);
    v.getOwnBlendShapesState().setNormalBlended(true);

    auto loaded = Testing::roundTrip(*s.scene, GetParam());
    auto read = Testing::findComponent<BaseMeshVisual>(*loaded, "visual");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getRenderOrder(), 7);
    EXPECT_EQ(read->getInternalRenderOrder(), -2);
    EXPECT_EQ(read->getRenderingSpace(), Primitives::RenderingSpace::WorldSpace);
    EXPECT_EQ(read->getStretchMode(), StretchMode::FillAndCut);
    EXPECT_EQ(read->getHorizontalAlignment(), Alignment::Horizontal::Right);
    EXPECT_EQ(read->getVerticalAlignment(), Alignment::Vertical::Bottom);
    EXPECT_EQ(read->getMeshShadowMode(), MeshShadowMode::Receiver);
    EXPECT_EQ(read->getShadowColor(), glm::vec4(0.5f, 0.25f, 1, 0.5f));
    EXPECT_FLOAT_EQ(read->getShadowDensity(), 0.3f);
    EXPECT_TRUE(read->hasBlendShapesStateInFile());
    // The state stores its authored default weights, not weights set at run time.
    EXPECT_FALSE(read->getOwnBlendShapesState().hasBlendShape("smile"));
    EXPECT_TRUE(read->getOwnBlendShapesState().isNormalBlended());
    // No extents target was set, and loading must not make one up.
    EXPECT_FALSE(read->getExtentsTarget());
    // The loaded visual is listed once, so loading a scene registers its visuals just as adding
    // them by hand does.
    EXPECT_EQ(loaded->getEntityRegistry()->list<BaseMeshVisual>().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, MeshVisualSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

// A refused value throws before anything is stored, so the getter still gives the default
// afterwards.
TEST(MeshVisual, SettersRefuseValuesOutsideTheirEnumerations) {
    BaseMeshVisual visual;
    EXPECT_EQ(messageOf([&] { visual.setStretchMode(static_cast<StretchMode>(6)); }), "Invalid StretchMode set");
    EXPECT_EQ(visual.getStretchMode(), StretchMode::Stretch);
    EXPECT_EQ(messageOf([&] { visual.setVerticalAlignment(static_cast<Alignment::Vertical>(3)); }),
              "BaseMeshVisual::Alignment::Vertical: invalid value");
    EXPECT_EQ(visual.getVerticalAlignment(), Alignment::Vertical::Center);
    // A valid mode is still accepted after a refusal.
    visual.setStretchMode(StretchMode::FillAndCut);
    EXPECT_EQ(visual.getStretchMode(), StretchMode::FillAndCut);
}

// Three materials cover the cases of the main texture lookup: one without a pass, one whose pass
// has no main texture, and one whose pass has it.
TEST(MeshVisual, MaterialsAndTheMainTexture) {
    VisualScene s;
    auto texture = std::make_shared<Primitives::Texture>(
        s.scene.get(), std::make_shared<Resources::RenderTargetProvider>(s.scene.get()));
    auto empty = std::make_shared<Primitives::Material>(s.scene.get());
    auto withPlainPass = std::make_shared<Primitives::Material>(s.scene.get());
    withPlainPass->createPass("plain.glsl", false);
    auto textured = std::make_shared<Primitives::Material>(s.scene.get());
    textured->createPass("textured.glsl", false)->setTexture("mainTexture", texture, Primitives::DataType(13));

    BaseMeshVisual& v = *s.visual;
    // The two entry points treat null differently: setMainMaterial throws, while addMaterial
    // ignores it and leaves the count at 0.
    EXPECT_EQ(messageOf([&] { v.setMainMaterial(nullptr); }), "setMainMaterial: Can't set null material");
    v.addMaterial(nullptr);
    EXPECT_EQ(v.getMaterialCount(), 0u);
    // With an empty list the main material becomes the first entry. The order is then empty,
    // withPlainPass, textured: the lookup skips the first for want of a pass and stops at the
    // second.
    v.setMainMaterial(empty);
    v.addMaterial(withPlainPass);
    v.addMaterial(textured);
    // The first material with a pass decides, even when that pass has no main texture.
    EXPECT_EQ(v.getRefMainTexture(), nullptr);
    // Replaces entry 0 and does not insert, so the count stays 3. The same material now stands
    // first and last, which the list allows.
    v.setMainMaterial(textured);
    EXPECT_EQ(v.getMaterials()[0], textured);
    EXPECT_EQ(v.getMaterialCount(), 3u);
    EXPECT_EQ(v.getRefMainTexture(), texture);
    // The expected ending ", materialsCount: 3" is 19 characters long. Change both together if the
    // text or the number of digits changes.
    EXPECT_EQ(v.toString().substr(v.toString().size() - 19), ", materialsCount: 3");
    // With no materials left the lookup gives null instead of reading a first entry that is not
    // there.
    v.clearMaterials();
    EXPECT_EQ(v.getRefMainTexture(), nullptr);
}

// A linked component overrides what the visual stores itself, and the override must end when that
// component is destroyed.
TEST(MeshVisual, LinkedComponentsAreWeakAndChangeRenderingSpaceAndBlendShapes) {
    VisualScene s;
    auto skin = std::make_shared<Skin>();
    s.object->addComponent(skin);
    s.visual->setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
    // A skin makes the visual report WorldSpace, while the stored ScreenSpace stays underneath and
    // shows again later.
    s.visual->setSkin(skin);
    EXPECT_EQ(s.visual->getRenderingSpace(), Primitives::RenderingSpace::WorldSpace);
    // The test still holds a pointer to the skin, so it is the destroy call that ends the
    // override, not the last reference going away.
    skin->destroy();
    EXPECT_EQ(s.visual->getRenderingSpace(), Primitives::RenderingSpace::ScreenSpace);

    EXPECT_FALSE(s.visual->isBlendShapesEnabled());
    // Without a linked component, one shape in the visual's own state is enough to turn blend
    // shapes on.
    s.visual->getOwnBlendShapesState().setBlendShape("a", 1.0f, 0.0f);
    EXPECT_TRUE(s.visual->isBlendShapesEnabled());
    auto blendShapes = std::make_shared<BlendShapes>();
    s.object->addComponent(blendShapes);
    // onStart finds the BlendShapes on the same object and links it. From then on the visual hands
    // out the component's state, which the address comparison confirms.
    s.visual->onStart();
    EXPECT_EQ(s.visual->getBlendShapes(), blendShapes);
    EXPECT_EQ(&s.visual->getBlendShapesState(), &blendShapes->getState());
    blendShapes->setEnabled(false);
    // The linked component decides alone: disabling it turns blend shapes off, even though shape
    // "a" was set on the visual's own state earlier.
    EXPECT_FALSE(s.visual->isBlendShapesEnabled());
    blendShapes->setEnabled(true);
    blendShapes->destroy();
    // Destroying the component does not bring shape "a" back into effect either.
    EXPECT_FALSE(s.visual->isBlendShapesEnabled());
}

TEST(MeshVisual, StretchedRectanglesAndAlignmentOffsets) {
    struct Case {
        StretchMode mode;
        glm::vec3 size;
        glm::vec3 aspect;
        glm::vec3 expected;
    };
    // In the 2 by 1 rectangle a 1 by 1 mesh could grow by 2 or by 1: Fit takes the smaller, Fill
    // the larger. A 4 by 1 mesh is scaled by 1 / 1 for FitHeight, giving 4 by 1, and by 2 / 4 for
    // FitWidth, giving 2 by 0.5. Stretch and FillAndCut take width and height from the rectangle
    // and depth from the mesh. In the {2, 2, 5} row the proportions already agree and the size
    // comes back whole, depth included.
    const Case cases[] = {
        {StretchMode::Fit, {2, 1, 0}, {1, 1, 1}, {1, 1, 1}},
        {StretchMode::Fill, {2, 1, 0}, {1, 1, 1}, {2, 2, 2}},
        {StretchMode::Fit, {1, 2, 0}, {1, 1, 1}, {1, 1, 1}},
        {StretchMode::Fit, {2, 2, 5}, {1, 1, 1}, {2, 2, 5}},
        {StretchMode::Stretch, {2, 1, 0}, {4, 1, 3}, {2, 1, 3}},
        {StretchMode::FillAndCut, {2, 1, 0}, {4, 1, 1}, {2, 1, 1}},
        {StretchMode::FitHeight, {2, 1, 0}, {4, 1, 1}, {4, 1, 1}},
        {StretchMode::FitWidth, {2, 1, 0}, {4, 1, 1}, {2, 0.5f, 0.5f}},
        // A zero height counts as a square rectangle.
        {StretchMode::FitWidth, {2, 0, 0}, {2, 1, 1}, {2, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(BaseMeshVisual::calculateStretchedRect(c.mode, c.size, c.aspect), c.expected);
    }
    // The calculation has its own check and text, because a static call can be given a mode that
    // no setter has seen.
    EXPECT_EQ(messageOf([] {
                  BaseMeshVisual::calculateStretchedRect(static_cast<StretchMode>(6), {1, 1, 1}, {1, 1, 1});
              }),
              "unknown stretch mode");
    using H = Alignment::Horizontal;
    using V = Alignment::Vertical;
    // The offset is half the spare room, signed by the side: Left and Bottom are negative, Right
    // and Top positive. Left in 4 with a width of 2 gives -1, and equal heights give 0. In the
    // last line there is no room on either axis, so the alignment has no effect.
    EXPECT_EQ(BaseMeshVisual::calculateAlignmentOffset(H::Left, V::Top, {4, 2, 0}, {2, 2, 0}), glm::vec3(-1, 0, 0));
    EXPECT_EQ(BaseMeshVisual::calculateAlignmentOffset(H::Right, V::Bottom, {4, 4, 0}, {2, 2, 0}), glm::vec3(1, -1, 0));
    EXPECT_EQ(BaseMeshVisual::calculateAlignmentOffset(H::Left, V::Bottom, {2, 2, 0}, {2, 2, 0}), glm::vec3(0));
}

TEST(MeshVisual, ScreenTransformFitsTheMeshThroughTheInternalTransform) {
    ScreenTransformConfig config{StretchMode::Fit, Alignment::Horizontal::Left, Alignment::Vertical::Center};
    // The 1 by 1 mesh fits a 4 by 2 box at scale min(4, 2) = 2. That leaves 4 - 2 = 2 of width,
    // and Left moves the mesh by half of it, to -1; the height is filled, so y stays 0.
    auto [scale, translation] =
        ScreenTransform::calculateInternalScaleTranslation({4, 2}, {0, 0}, config, {1, 1, 0}, 1.0f, false);
    EXPECT_EQ(scale, glm::vec3(2, 2, 2));
    EXPECT_EQ(translation, glm::vec3(-1, 0, 0));
}
