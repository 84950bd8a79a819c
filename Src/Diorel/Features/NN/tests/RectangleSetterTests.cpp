/*
 * Checks a component that lays its object's ScreenTransform over the region a crop texture shows.
 * The texture leads to a provider, whose crop info gives the rectangle, the rotation and whether
 * the crop is valid. After onUpdate the tests look at the anchor and rotation, and after
 * onTrackingDataUpdated at whether the object is enabled. Both calls are made by hand in place of
 * a frame loop, once the provider has its state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Features/NN/Components/RectangleSetter.h"
#include "Src/Diorel/Features/NN/Providers/FaceCropTextureProvider.h"
#include "Src/Diorel/Features/NN/Providers/RectCropTextureProvider.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

using namespace BV::Diorel;
using Features::NN::Components::RectangleSetter;
using Features::NN::Providers::FaceCropTextureProvider;
using Features::NN::Providers::RectCropTextureProvider;

namespace {

// The members are initialised in the order they are declared, and several initialisers use the
// scene, so it has to stay first. Being first, it is also destroyed last, after the objects that
// were given its raw pointer.
struct SetterScene {
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> root = scene->addSceneObject("root");
    std::shared_ptr<SceneObject> object = scene->addSceneObject("shown");
    std::shared_ptr<Components::ScreenTransform> screen = std::make_shared<Components::ScreenTransform>();
    std::shared_ptr<RectangleSetter> setter = std::make_shared<RectangleSetter>();
    std::shared_ptr<RectCropTextureProvider> crop = std::make_shared<RectCropTextureProvider>(scene.get());
    std::shared_ptr<Primitives::Texture> cropTexture = std::make_shared<Primitives::Texture>(scene.get(), crop);

    SetterScene() {
        object->setParent(root.get(), false);
        object->addComponent(screen);
        object->addComponent(setter);
        setter->setTexture(cropTexture);
    }
};

// A quaternion and its negative describe the same turn, so the sign of the dot product is dropped.
// For unit quaternions the dot is the cosine of half the angle between them; the tolerance lets
// through a difference of about 0.003 radians.
void expectQuat(const glm::quat& actual, const glm::quat& expected) {
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-6f);
}

}  // namespace

TEST(RectangleSetter, LaysTheScreenTransformOverTheCrop) {
    SetterScene s;
    EXPECT_EQ(s.setter->getTypeName(), "Component.RectangleSetter");
    s.crop->setCropRect(std::make_shared<Rect>(-0.5f, -0.5f, 0.5f, 0.5f));
    // A non-zero sprite anchor is set beforehand, so the zeros checked below can only come from
    // onUpdate.
    s.screen->setSpriteAnchor({0.1f, 0.2f, 0.3f, 0.4f});
    s.setter->onUpdate();
    EXPECT_TRUE(s.screen->getRawMode());
    EXPECT_EQ(s.screen->getAnchor(), glm::vec4(-0.5f, -0.5f, 0.5f, 0.5f));
    EXPECT_EQ(s.screen->getSpriteAnchor(), glm::vec4(0.0f));
    expectQuat(s.screen->getRotation(), glm::quat(1, 0, 0, 0));

    // An off-centre crop turned a quarter: a turn of -pi/2 about z.
    s.crop->setCropRect(std::make_shared<Rect>(0.25f, -0.2f, 0.75f, 0.6f));
    // The provider's angle reaches the screen transform with its sign turned round: pi/2 here
    // becomes -pi/2 about z. The anchor stays the unrotated rectangle, so width and height are not
    // swapped for the quarter turn.
    s.crop->setRotation(1.5707964f);
    s.setter->onUpdate();
    const glm::vec4 anchor = s.screen->getAnchor();
    const glm::vec4 expected(0.25f, -0.2f, 0.75f, 0.6f);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(anchor[i], expected[i], 1e-6f) << i;
    expectQuat(s.screen->getRotation(), glm::angleAxis(-1.5707964f, glm::vec3(0, 0, 1)));

    // A plain texture: the whole parent, rotation untouched, object on.
    auto plainProvider = std::make_shared<Resources::ProxyTextureProvider>(s.scene.get());
    // This provider is not a crop provider, so it has no rectangle to offer. The quarter turn from
    // the step before is still in place and must survive.
    s.setter->setTexture(std::make_shared<Primitives::Texture>(s.scene.get(), plainProvider));
    // Switched off first, so that finding it on again proves the setter did it.
    s.object->setSystemEnabled(false);
    s.setter->onTrackingDataUpdated(nullptr);
    s.setter->onUpdate();
    EXPECT_TRUE(s.object->isSystemEnabled());
    EXPECT_EQ(s.screen->getAnchor(), glm::vec4(-1, -1, 1, 1));
    expectQuat(s.screen->getRotation(), glm::angleAxis(-1.5707964f, glm::vec3(0, 0, 1)));

    // No texture: nothing moves.
    s.setter->setTexture(nullptr);
    // An anchor that matches neither the crop nor the whole parent shows that onUpdate leaves the
    // transform alone.
    s.screen->setAnchor({0, 0, 0.5f, 0.5f});
    s.setter->onUpdate();
    EXPECT_EQ(s.screen->getAnchor(), glm::vec4(0, 0, 0.5f, 0.5f));
}

TEST(RectangleSetter, HidesItsObjectWhileTheFaceIsGone) {
    SetterScene s;
    auto face = std::make_shared<FaceCropTextureProvider>(s.scene.get());
    s.setter->setTexture(std::make_shared<Primitives::Texture>(s.scene.get(), face));
    // No frame: no face.
    face->onTrackingDataUpdated(nullptr);
    // The provider is updated before the setter, because the setter acts on the validity the
    // provider last stored.
    s.setter->onTrackingDataUpdated(nullptr);
    EXPECT_FALSE(s.object->isSystemEnabled());
    EXPECT_TRUE(s.setter->isUserEnabledInHierarchy()) << "the user's flag is not touched";
    // getCropInfo hands out the provider's own record, so writing to it here stands in for a found
    // face, and the setter sees it on its next call.
    face->getCropInfo().isValid = true;
    s.setter->onTrackingDataUpdated(nullptr);
    EXPECT_TRUE(s.object->isSystemEnabled());

    // Without a screen transform the enabling still happens.
    auto bare = s.scene->addSceneObject("bare");
    auto other = std::make_shared<RectangleSetter>();
    bare->addComponent(other);
    other->setTexture(s.setter->getTexture());
    face->getCropInfo().isValid = false;
    // With no ScreenTransform on the object, onUpdate has nothing to lay out and must simply
    // return.
    other->onUpdate();
    other->onTrackingDataUpdated(nullptr);
    EXPECT_FALSE(bare->isSystemEnabled());
}

TEST(RectangleSetter, SceneFormCopyAndScript) {
    SetterScene s;
    auto target = s.scene->addSceneObject("target");
    // The copy points to the same texture object and does not duplicate it.
    Component* copy = s.setter->copy(target.get(), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<RectangleSetter*>(copy)->getTexture(), s.cropTexture);

    // A record without "textureRef" clears the texture.
    auto fresh = std::make_shared<RectangleSetter>();
    // The texture is set before reading, so the null below comes from the read and not from a
    // fresh component's default.
    fresh->setTexture(s.cropTexture);
    auto empty = Testing::sceneBytes([](Serialization::BinarySerializer&) {});
    Serialization::BinaryDeserializer reader(empty, s.scene.get());
    fresh->read(&reader);
    EXPECT_EQ(fresh->getTexture(), nullptr);

    // The script part gets a scene of its own, and the provider and texture are built on that
    // scene rather than on the one above.
    Testing::ScriptScene lens(100);
    auto scripted = std::make_shared<RectangleSetter>();
    auto crop = std::make_shared<RectCropTextureProvider>(lens.scene.get());
    auto texture = std::make_shared<Primitives::Texture>(lens.scene.get(), crop);
    lens.publish("setter", [scripted] { return scripted; });
    lens.publish("crop", [texture] { return texture; });
    // The script only reports whether the value is null. The check on getTexture then shows that
    // the very same C++ texture arrived.
    EXPECT_EQ(lens.eval("(function(){ setter().cropTexture = crop(); return setter().cropTexture === null; })()"),
              "false");
    EXPECT_EQ(scripted->getTexture(), texture);
    EXPECT_EQ(lens.eval("(function(){ setter().cropTexture = null; return setter().cropTexture; })()"), "null");
    EXPECT_EQ(scripted->getTexture(), nullptr);
}
