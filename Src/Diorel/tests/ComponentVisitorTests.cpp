// A component visitor gets each component class that has an entry of its own there, and
// every other component (and every component, for a visitor that knows only the generic
// entry) through visitComponent.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/Diorel/Components/Animation/AnimationMixer.h"
#include "Src/Diorel/Components/Audio/AudioEffectComponent.h"
#include "Src/Diorel/Components/EffectVisuals/BillboardVisual.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Components/Interaction/PrefabInstantiator/PrefabInstantiator.h"
#include "Src/Diorel/Components/Interaction/Rotator.h"
#include "Src/Diorel/Components/Interaction/ScreenRegionComponent.h"
#include "Src/Diorel/Components/Interaction/SpriteAligner.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Components/Tracking/SkeletonTracking.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Physics/RigidComponent.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

namespace BV::Diorel::Components {
namespace {

// Records which entry got which component.
struct Recorder : IComponentVisitor {
    // Kept in call order. The pointers do not own anything, so the components must outlive the
    // comparison.
    std::vector<std::pair<std::string, Component*>> seen;

    // Returning true reports the component as handled, which keeps it from being offered to
    // visitComponent as well. Each typed pointer converts to Component* here, so entries of
    // different classes can share one list.
    bool note(const char* entry, Component* component) {
        seen.emplace_back(entry, component);
        return true;
    }
    // The generic entry returns nothing: it is the last stop, with no further entry to fall back
    // to.
    void visitComponent(Component* c) override { seen.emplace_back("visitComponent", c); }
    bool visitPrefabInstantiator(PrefabInstantiator* c) override { return note("visitPrefabInstantiator", c); }
    bool visitImage(Image* c) override { return note("visitImage", c); }
    bool visitSpriteVisual(SpriteVisual* c) override { return note("visitSpriteVisual", c); }
    bool visitBillboardVisual(BillboardVisual* c) override { return note("visitBillboardVisual", c); }
    bool visitCamera(Camera* c) override { return note("visitCamera", c); }
    bool visitLightSource(LightSource* c) override { return note("visitLightSource", c); }
    bool visitBaseMeshVisual(BaseMeshVisual* c) override { return note("visitBaseMeshVisual", c); }
    bool visitHairVisual(HairVisual* c) override { return note("visitHairVisual", c); }
    bool visitScreenRegionComponent(ScreenRegionComponent* c) override { return note("visitScreenRegionComponent", c); }
    bool visitRigidComponent(Physics::RigidComponent* c) override { return note("visitRigidComponent", c); }
    bool visitSpriteAligner(SpriteAligner* c) override { return note("visitSpriteAligner", c); }
    bool visitRotator(Rotator* c) override { return note("visitRotator", c); }
    bool visitAudioEffectComponent(AudioEffectComponent* c) override { return note("visitAudioEffectComponent", c); }
    bool visitSkeletonTracking(SkeletonTracking* c) override { return note("visitSkeletonTracking", c); }
    bool visitAnimationMixer(AnimationMixer* c) override { return note("visitAnimationMixer", c); }
};

// Knows only the generic entry.
struct Plain : IComponentVisitor {
    // Filled only through visitComponent. The class-specific entries keep the interface's own
    // behaviour, so a component arrives here only if that leads on to the generic entry.
    std::vector<Component*> seen;
    void visitComponent(Component* c) override { seen.push_back(c); }
};

// One table row: a label for failure messages, a factory that yields a new component for each use,
// and the name of the entry expected to receive it.
struct Kind {
    const char* name;
    std::function<std::shared_ptr<Component>()> make;
    const char* entry;
};

// The lambda captures nothing and builds a T with no arguments, so each listed class must be
// default-constructible and derive from Component.
template <typename T>
Kind kind(const char* name, const char* entry) {
    return {name, [] { return std::make_shared<T>(); }, entry};
}

// Built on the first call and shared by the tests that loop over it. It holds factories rather
// than components, so no component state passes from one test to another.
const std::vector<Kind>& kinds() {
    // Most rows pair a class with its own entry, but three do not. PrivateImage and
    // RenderMeshVisual must land in the entry of the broader kind, and TouchComponent must fall
    // through to visitComponent. A class that gains its own entry needs its row changed here.
    static const std::vector<Kind> table = {
        kind<PrefabInstantiator>("PrefabInstantiator", "visitPrefabInstantiator"),
        kind<Image>("Image", "visitImage"),
        kind<PrivateImage>("PrivateImage (an image)", "visitImage"),
        kind<SpriteVisual>("SpriteVisual", "visitSpriteVisual"),
        kind<BillboardVisual>("BillboardVisual", "visitBillboardVisual"),
        kind<Camera>("Camera", "visitCamera"),
        kind<LightSource>("LightSource", "visitLightSource"),
        kind<BaseMeshVisual>("BaseMeshVisual", "visitBaseMeshVisual"),
        kind<RenderMeshVisual>("RenderMeshVisual (a mesh visual)", "visitBaseMeshVisual"),
        kind<HairVisual>("HairVisual", "visitHairVisual"),
        kind<ScreenRegionComponent>("ScreenRegionComponent", "visitScreenRegionComponent"),
        kind<Physics::RigidComponent>("RigidComponent", "visitRigidComponent"),
        kind<SpriteAligner>("SpriteAligner", "visitSpriteAligner"),
        kind<Rotator>("Rotator", "visitRotator"),
        kind<AudioEffectComponent>("AudioEffectComponent", "visitAudioEffectComponent"),
        kind<SkeletonTracking>("SkeletonTracking", "visitSkeletonTracking"),
        kind<AnimationMixer>("AnimationMixer", "visitAnimationMixer"),
        kind<TouchComponent>("TouchComponent (no entry of its own)", "visitComponent"),
    };
    return table;
}

TEST(ComponentVisitor, EachKindReachesItsOwnEntryOnce) {
    for (const Kind& k : kinds()) {
        // Adds the row's label to any failure until the end of this iteration; without it a
        // failing row in the loop could not be told from the others.
        SCOPED_TRACE(k.name);
        // The component is never attached to an object or scene, so visiting must work without
        // either.
        auto component = k.make();
        Recorder recorder;
        component->visit(&recorder);
        // An ASSERT, because the next lines index the first element. A size of 2 would mean that a
        // class entry and the generic one were both called.
        ASSERT_EQ(recorder.seen.size(), 1u) << "one entry, and not the generic one as well";
        EXPECT_EQ(recorder.seen[0].first, k.entry);
        EXPECT_EQ(recorder.seen[0].second, component.get());
    }
}

TEST(ComponentVisitor, AVisitorWithOnlyTheGenericEntryStillSeesEveryKind) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        auto component = k.make();
        Plain plain;
        component->visit(&plain);
        // Comparing the whole vector checks both that the component arrived and that it arrived
        // once.
        EXPECT_EQ(plain.seen, (std::vector<Component*>{component.get()}));
        component->visit(nullptr);  // nothing to hand it to
    }
}

TEST(ComponentVisitor, AnObjectHandsEachOfItsComponentsInOrder) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("held");
    auto rotator = std::make_shared<Rotator>();
    auto touch = std::make_shared<TouchComponent>();
    // The component without its own entry is added between two that have one, so handing the
    // generic ones over in a separate pass would break the expected order.
    auto aligner = std::make_shared<SpriteAligner>();
    object->addComponent(rotator);
    object->addComponent(touch);
    object->addComponent(aligner);
    Recorder recorder;
    // The object walks its components in the order they were added and lets each choose its entry,
    // giving visitRotator, visitComponent, visitSpriteAligner.
    object->visitAllComponents(&recorder);
    const std::vector<std::pair<std::string, Component*>> expected = {
        {"visitRotator", rotator.get()}, {"visitComponent", touch.get()}, {"visitSpriteAligner", aligner.get()}};
    EXPECT_EQ(recorder.seen, expected);
}

}  // namespace
}  // namespace BV::Diorel::Components
