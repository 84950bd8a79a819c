/*
 * Exercises scene objects directly in C++: reparenting, enabled-state propagation, layers,
 * component lookup, destruction and creation by type name. Recorders append hook names such as
 * "deep.destroy" to a shared log, and the tests that depend on order compare that log after
 * clearing what setup wrote. The enabled-state tests share a fixture whose objects have no parents
 * or components until build() runs, so each of them calls it first.
 */
#include <gtest/gtest.h>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using Testing::RecordingComponent;

TEST(SceneObject, ReparentingRulesAndWorldPose) {
    auto scene = Testing::makeScene();
    auto a = scene->addSceneObject("a");
    auto b = scene->addSceneObject("b");
    auto o = scene->addSceneObject("o");
    auto grandchild = scene->addSceneObject("g");
    a->getTransform()->setLocalPosition({1, 0, 0});
    b->getTransform()->setLocalPosition({0, 2, 0});
    o->setParent(a.get(), false);
    grandchild->setParent(o.get(), false);
    // Both calls would close a loop, g being a child of o. The refusal leaves o where it was,
    // under a.
    EXPECT_THROW(o->setParent(grandchild.get(), false), BV::Exception);
    EXPECT_THROW(o->setParent(o.get(), false), BV::Exception);
    EXPECT_EQ(o->getParent(), a.get());

    glm::vec3 world = o->getTransform()->getWorldPosition();
    // Keeping the world pose rewrites the local one: if o starts at a's position (1, 0, 0), it
    // gets local (1, -2, 0) under b at (0, 2, 0). The later move back to a keeps that local value,
    // so world x is then 1 + 1 = 2.
    o->setParent(b.get(), true);
    EXPECT_TRUE(a->getChildren().empty());
    EXPECT_EQ(b->getChildren().back(), o.get());
    glm::vec3 after = o->getTransform()->getWorldPosition();
    EXPECT_NEAR(after.x, world.x, 1e-6f);
    EXPECT_NEAR(after.y, world.y, 1e-6f);
    o->setParent(a.get(), false);
    EXPECT_NEAR(o->getTransform()->getWorldPosition().x, 1.0f + o->getTransform()->getLocalPosition().x, 1e-6f);
    // Just the parentless objects a and b are counted here, while find also reaches the nested g.
    EXPECT_EQ(scene->getSceneObjects().size(), 2u);
    EXPECT_EQ(scene->find("g"), grandchild);
}

// p -> c -> g, with recorder p1 on p, c1 and c2 on c, g1 on g; `trigger`
// on an object of its own, first in the update walk.
struct EnabledTree : ::testing::Test {
    // The mode is set before the recorders exist. The trigger sits outside p's tree, so it still
    // gets its update hook while p is disabled.
    void build(LensLifecycleMode mode) {
        scene->setLensLifecycleMode(mode);
        child->setParent(parent.get(), false);
        grandchild->setParent(child.get(), false);
        trigger = Testing::addRecorder(*scene->addSceneObject("t"), "t", log, 100);
        p1 = Testing::addRecorder(*parent, "p1", log);
        c1 = Testing::addRecorder(*child, "c1", log);
        c2 = Testing::addRecorder(*child, "c2", log);
        g1 = Testing::addRecorder(*grandchild, "g1", log);
    }
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<RecordingComponent::Log> log = std::make_shared<RecordingComponent::Log>();
    std::shared_ptr<SceneObject> parent = scene->addSceneObject("p");
    std::shared_ptr<SceneObject> child = scene->addSceneObject("c");
    std::shared_ptr<SceneObject> grandchild = scene->addSceneObject("g");
    std::shared_ptr<RecordingComponent> trigger, p1, c1, c2, g1;
};

TEST_F(EnabledTree, PropagationReachesDescendantsAndKeepsOwnFlags) {
    build(LensLifecycleMode::Legacy);
    parent->setUserEnabled(false);
    EXPECT_FALSE(child->isParentEnabled());
    EXPECT_FALSE(g1->isEffectivelyEnabled());

    log->clear();
    parent->setUserEnabled(true);
    EXPECT_TRUE(g1->isEffectivelyEnabled());
    // Legacy mode: owner changes run no hooks.
    EXPECT_TRUE(log->empty());

    // A child disabled by its own flag only stores the parent state.
    child->setUserEnabled(false);
    parent->setUserEnabled(false);
    parent->setUserEnabled(true);
    EXPECT_TRUE(child->isParentEnabled());
    EXPECT_FALSE(c1->isEffectivelyEnabled());
    // The stored parent state is already true, so the child's own flag is enough to enable g1 as
    // well.
    child->setUserEnabled(true);
    EXPECT_TRUE(g1->isEffectivelyEnabled());
}

TEST_F(EnabledTree, FixedModeTellsComponentsBeforeChildren) {
    build(LensLifecycleMode::Fixed);
    parent->setUserEnabled(false);
    // Lets the disabling run its course before the log is cleared, so what follows starts from a
    // settled disabled state.
    scene->update();
    log->clear();
    trigger->actionHook = "update";
    // The change happens inside an update hook, and the enabled lines must appear within that same
    // update() call.
    trigger->action = [&] { parent->setUserEnabled(true); };
    scene->update();
    std::vector<std::string> enabled;
    for (const auto& line : *log)
        if (line.ends_with(".enabled"))
            enabled.push_back(line);
    EXPECT_EQ(enabled, (std::vector<std::string>{"p1.enabled", "c1.enabled", "c2.enabled", "g1.enabled"}));
}

TEST(SceneObject, LayersLookupsAndScreenTransform) {
    auto scene = Testing::makeScene();
    auto o = scene->addSceneObject("o");
    EXPECT_EQ(o->getLayer(), 1u);
    EXPECT_EQ(o->getLayerId(), 0);
    // Id n stands for bit n: 31 gives 1 << 31 = 0x80000000, and 32 and -1 lie just outside the
    // range 0 to 31.
    o->setLayerId(31);
    EXPECT_EQ(o->getLayer(), 0x80000000u);
    EXPECT_THROW(o->setLayerId(32), BV::Exception);
    EXPECT_THROW(o->setLayerId(-1), BV::Exception);
    o->setLayer((1u << 3) | (1u << 5));
    // With bits 3 and 5 set (mask 40), the id read back is the lowest one.
    EXPECT_EQ(o->getLayerId(), 3);

    struct Screen : RecordingComponent {
        std::string_view getTypeName() const override { return "Component.ScreenTransform"; }
        bool isOfType(std::string_view n) const override {
            return n == "Component.ScreenTransform" || RecordingComponent::isOfType(n);
        }
    };
    auto first = std::make_shared<Screen>();
    auto second = std::make_shared<Screen>();
    o->addComponent(first);
    o->addComponent(second);
    EXPECT_EQ(o->getScreenTransform(), first.get());
    first->destroy();
    // A second screen transform is still attached, but the getter does not fall back to it.
    EXPECT_EQ(o->getScreenTransform(), nullptr);

    auto recorder = std::make_shared<RecordingComponent>();
    o->addComponent(recorder);
    EXPECT_EQ(o->getComponent("Component"), second);
    // The legacy lookup treats names differently: the base name "Component", which getComponent
    // accepts, matches nothing, and the empty string counts the 2 components that are left. Index
    // 2 is therefore the first one out of range.
    EXPECT_EQ(o->legacyGetComponentCount("Component"), 0u);
    EXPECT_EQ(o->legacyGetComponentCount(""), 2u);
    EXPECT_EQ(o->legacyGetComponentByIndex("Component.TestRecorder", 0), recorder);
    try {
        o->legacyGetComponentByIndex("", 2);
        ADD_FAILURE();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "No component at index: 2");
    }
    EXPECT_THROW(o->getChild(0), BV::Exception);
}

TEST(SceneObject, DestroyIsDepthFirstAndIdempotent) {
    auto scene = Testing::makeScene();
    auto log = std::make_shared<RecordingComponent::Log>();
    auto root = scene->addSceneObject("root");
    auto a = scene->addSceneObject("a");
    auto b = scene->addSceneObject("b");
    auto deep = scene->addSceneObject("deep");
    a->setParent(root.get(), false);
    b->setParent(root.get(), false);
    deep->setParent(a.get(), false);
    Testing::addRecorder(*root, "root", log);
    Testing::addRecorder(*a, "a", log);
    Testing::addRecorder(*b, "b", log);
    Testing::addRecorder(*deep, "deep", log);
    log->clear();
    // Children go before their parent, and siblings in the order they were attached: a, with deep
    // ahead of it, then b, then root.
    root->destroy();
    EXPECT_EQ(*log, (RecordingComponent::Log{"deep.destroy", "a.destroy", "b.destroy", "root.destroy"}));
    EXPECT_TRUE(root->isDestroyed());
    root->destroy();
    EXPECT_EQ(log->size(), 4u);
    // The scene's lists are empty even though the local shared pointers still hold the four
    // objects.
    EXPECT_TRUE(scene->getAllSceneObjects().empty());
    EXPECT_TRUE(scene->getComponents().empty());
}

TEST(SceneObject, CreateComponentThroughTheFactory) {
    Testing::registerTestTypes();
    auto scene = Testing::makeScene(100);
    auto o = scene->addSceneObject("o");
    auto c = o->createComponent(RecordingComponent::typeNameString);
    EXPECT_TRUE(c->isAwake());
    try {
        o->createComponent("Component.NoSuchComponent");
        ADD_FAILURE();
    } catch (const LensSideException& e) {
        EXPECT_STREQ(e.what(), "[Diorel] [diorel] Factory for type 'Component.NoSuchComponent' not found.");
    }
    try {
        // This name fails in another way from an unknown component: a DiorelException, with a
        // message that does not mention the type.
        o->createComponent("Asset.Texture");
        ADD_FAILURE();
    } catch (const DiorelException& e) {
        EXPECT_STREQ(e.what(), "[Diorel] something really went wrong");
    }
}
