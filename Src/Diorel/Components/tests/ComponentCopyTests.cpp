// Every component kind's copy starts the same way: the copy keeps the component's
// name and enabled state, joins its new owner and takes the uid the copy context
// gives (the same one without a mapping), or a fresh one without a context.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/EffectVisuals/BillboardVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/ClearScreen.h"
#include "Src/Diorel/Components/EffectVisuals/DepthSetter.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"
#include "Src/Diorel/Components/EffectVisuals/ParticlesVisual.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {
namespace {

// Pairs a label for failure output with a factory. The factory hides the concrete type, so one
// loop can treat every component through its base class.
struct Kind {
    const char* name;
    std::function<std::shared_ptr<Component>()> make;
};

// The lambda creates a new component on each call, which the test needs because it attaches a
// separate original for each enabled state.
template <typename T>
Kind kind(const char* name) {
    return {name, [] { return std::make_shared<T>(); }};
}

TEST(ComponentCopy, EveryKindKeepsNameAndEnabledStateAndJoinsItsNewOwner) {
    // A new component class is covered only once it is listed here. The classes need a default
    // constructor, since the factory passes no arguments.
    const std::vector<Kind> kinds = {
        kind<Camera>("Camera"),
        kind<LightSource>("LightSource"),
        kind<BaseMeshVisual>("BaseMeshVisual"),
        kind<MaterialMeshVisual>("MaterialMeshVisual"),
        kind<RenderMeshVisual>("RenderMeshVisual"),
        kind<SpriteVisual>("SpriteVisual"),
        kind<BillboardVisual>("BillboardVisual"),
        kind<Image>("Image"),
        kind<ParticlesVisual>("ParticlesVisual"),
        kind<LiquifyVisual>("LiquifyVisual"),
        kind<ClearScreen>("ClearScreen"),
        kind<DepthSetter>("DepthSetter"),
        kind<TouchComponent>("TouchComponent"),
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        auto scene = Testing::makeScene();
        // Both states are tried because a copy that ignored the flag and kept a default would
        // still pass for one of them.
        for (bool enabled : {true, false}) {
            auto original = k.make();
            scene->addSceneObject("source")->addComponent(original);
            // The name contains the kind, so it differs from a default name and a copy that failed
            // to carry it over would be noticed.
            original->setName(std::string("named ") + k.name);
            original->setEnabled(enabled);
            auto target = scene->addSceneObject("target");
            // No uid mapping is registered in this context, so the copy ends up with the
            // original's uid even though both live in the same scene. Code that looks components
            // up by uid has to expect this.
            Serialization::ReferenceSerializationContext context(scene.get(), false);
            Component* copy = original->copy(target.get(), &context);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->getName(), original->getName());
            EXPECT_EQ(copy->isEnabled(), enabled);
            EXPECT_EQ(copy->getOwner(), target.get());
            EXPECT_EQ(copy->getUid(), original->getUid()) << "no mapping: the context keeps the uid";

            // Copies the same original a second time, to another owner and without a context. Only
            // the context differs in a way that matters, so the new uid must come from its
            // absence.
            Component* fresh = original->copy(scene->addSceneObject("other").get(), nullptr);
            ASSERT_NE(fresh, nullptr);
            EXPECT_NE(fresh->getUid(), original->getUid()) << "no context: a fresh uid";
        }
    }
}

// The first step of a copy makes the bare component: the fields of its class stay at their
// defaults until the copy carries them over.
template <typename T>
void expectBareCopy(const char* name, const std::function<void(T&)>& change,
                    const std::function<bool(const T&)>& isDefault) {
    // Calls copyComponent directly instead of copy, which stops after the first step. The base
    // state must already be in place by then, while the class's own fields must not be.
    SCOPED_TRACE(name);
    auto scene = Testing::makeScene();
    auto original = std::make_shared<T>();
    scene->addSceneObject("source")->addComponent(original);
    original->setName("original");
    original->setEnabled(false);
    // The change has to come before the copy and must move the field away from its default.
    // Otherwise the final check would pass even if the field had been carried over.
    change(*original);
    auto target = scene->addSceneObject("target");
    // There is no context here, so the copy must receive a uid of its own, as checked below.
    T* copy = original->copyComponent(target.get(), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getName(), "original");
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_EQ(copy->getOwner(), target.get());
    EXPECT_NE(copy->getUid(), original->getUid());
    EXPECT_TRUE(isDefault(*copy));
}

TEST(ComponentCopy, TheFirstStepMakesTheBareComponentOfEachClass) {
    // The order is set to 7 and a bare copy must show 0 again. The defaults differ by class: the
    // largest integer for Inpainting and the smallest for DepthSetter, so each case states its
    // own.
    expectBareCopy<PostEffectVisual>(
        "PostEffectVisual", [](PostEffectVisual& v) { v.setRenderOrder(7); },
        [](const PostEffectVisual& v) { return v.getRenderOrder() == 0; });
    expectBareCopy<Inpainting>(
        "Inpainting", [](Inpainting& v) { v.setRenderOrder(7); },
        [](const Inpainting& v) { return v.getRenderOrder() == std::numeric_limits<int32_t>::max(); });
    // This class is checked through a plain public field instead of a setter: 3 on the original, 1
    // on the bare copy.
    expectBareCopy<LiquifyVisual>(
        "LiquifyVisual", [](LiquifyVisual& v) { v.radius = 3.0f; },
        [](const LiquifyVisual& v) { return v.radius == 1.0f; });
    expectBareCopy<DepthSetter>(
        "DepthSetter", [](DepthSetter& v) { v.setRenderOrder(7); },
        [](const DepthSetter& v) { return v.getRenderOrder() == std::numeric_limits<int32_t>::min(); });
    // This check is weaker than the others: it shows only that 7 was not carried over, without
    // fixing what the default is.
    expectBareCopy<ClearScreen>(
        "ClearScreen", [](ClearScreen& v) { v.setRenderOrder(7); },
        [](const ClearScreen& v) { return v.getRenderOrder() != 7; });
}

}  // namespace
}  // namespace BV::Diorel::Components
