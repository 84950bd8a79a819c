// Every component kind's copy starts the same way: the copy keeps the component's
// name and enabled state, joins its new owner and takes the uid the copy context
// gives (the same one without a mapping), or a fresh one without a context.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/EffectVisuals/BillboardVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/ClearScreen.h"
#include "Src/Diorel/Components/EffectVisuals/DepthSetter.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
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

struct Kind {
    const char* name;
    std::function<std::shared_ptr<Component>()> make;
};

template <typename T>
Kind kind(const char* name) {
    return {name, [] { return std::make_shared<T>(); }};
}

TEST(ComponentCopy, EveryKindKeepsNameAndEnabledStateAndJoinsItsNewOwner) {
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
        for (bool enabled : {true, false}) {
            auto original = k.make();
            scene->addSceneObject("source")->addComponent(original);
            original->setName(std::string("named ") + k.name);
            original->setEnabled(enabled);
            auto target = scene->addSceneObject("target");
            Serialization::ReferenceSerializationContext context(scene.get(), false);
            Component* copy = original->copy(target.get(), &context);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->getName(), original->getName());
            EXPECT_EQ(copy->isEnabled(), enabled);
            EXPECT_EQ(copy->getOwner(), target.get());
            EXPECT_EQ(copy->getUid(), original->getUid()) << "no mapping: the context keeps the uid";

            Component* fresh = original->copy(scene->addSceneObject("other").get(), nullptr);
            ASSERT_NE(fresh, nullptr);
            EXPECT_NE(fresh->getUid(), original->getUid()) << "no context: a fresh uid";
        }
    }
}

}  // namespace
}  // namespace BV::Diorel::Components
