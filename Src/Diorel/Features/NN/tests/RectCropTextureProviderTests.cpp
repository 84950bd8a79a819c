/*
 * Checks a crop provider that holds a shared Rect and a rotation, through C++, through the binary
 * scene form and through a script. A change made to the Rect after it is handed over shows in the
 * crop info, so the provider keeps no snapshot. Reading a scene record gives the provider a Rect
 * of its own, and null is refused on both routes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Src/Diorel/Features/NN/Providers/RectCropTextureProvider.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

using namespace BV::Diorel;
using Features::NN::Providers::CropTextureProvider;
using Features::NN::Providers::RectCropTextureProvider;

TEST(RectCropTextureProvider, SharesTheRectItIsGiven) {
    auto scene = Testing::makeScene();
    auto crop = std::make_shared<RectCropTextureProvider>(scene.get());
    EXPECT_EQ(crop->getTypeName(), "Provider.RectCropTextureProvider");
    EXPECT_TRUE(crop->isOfType("Provider.RectCropTextureProvider"));
    EXPECT_TRUE(crop->isOfType(std::string(CropTextureProvider::typeNameString)));
    // This refers to the Rect the provider starts with, which setCropRect replaces below, so it is
    // read only before that call.
    const Rect& initial = *crop->getCropRect();
    EXPECT_EQ(glm::vec4(initial.getLeft(), initial.getBottom(), initial.getRight(), initial.getTop()),
              glm::vec4(-1, -1, 1, 1));
    EXPECT_EQ(crop->getRotation(), 0.0f);

    auto rect = std::make_shared<Rect>(-0.5f, -0.5f, 0.5f, 0.5f);
    crop->setCropRect(rect);
    rect->setLeft(-0.25f);
    // The left edge moved after the Rect was handed over, and no second setCropRect was needed.
    EXPECT_EQ(crop->getCropInfo().cropRect->getLeft(), -0.25f);
    EXPECT_EQ(Testing::failureOf([&] { crop->setCropRect(nullptr); }), "Can't set null rectangle");
    EXPECT_EQ(crop->getCropRect(), rect);

    // Written and read back into a fresh provider.
    crop->setRotation(0.7f);
    rect->setTop(0.9f);
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& writer) { crop->write(&writer); });
    // The copy starts with the full -1 to 1 rectangle and no rotation, so a field that was not
    // read back would show its default.
    auto copy = std::make_shared<RectCropTextureProvider>(scene.get());
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    copy->read(&reader);
    EXPECT_EQ(copy->getRotation(), 0.7f);
    const Rect& back = *copy->getCropRect();
    EXPECT_EQ(glm::vec4(back.getLeft(), back.getBottom(), back.getRight(), back.getTop()),
              glm::vec4(-0.25f, -0.5f, 0.5f, 0.9f));
    EXPECT_NE(copy->getCropRect(), rect);
}

TEST(RectCropTextureProvider, ScriptsSetTheRectAndRotation) {
    Testing::ScriptScene s(100);
    auto crop = std::make_shared<RectCropTextureProvider>(s.scene.get());
    s.publish("crop", [crop] { return crop; });
    // The script moves the left edge after assigning the Rect. toFixed hides the digits that a
    // float -0.1 gains as a script number, while 1.5 is exact.
    EXPECT_EQ(s.eval("(function(){ var r = Rect.create(-0.5, 0.5, -0.2, 0.4); crop().cropRect = r;"
                     " r.left = -0.1; crop().rotation = 1.5; return crop().cropRect.left.toFixed(2) + ' '"
                     " + crop().rotation; })()"),
              "-0.10 1.5");
    EXPECT_EQ(crop->getCropInfo().cropRect->getLeft(), -0.1f);
    EXPECT_EQ(crop->getCropInfo().rotation, 1.5f);
    EXPECT_EQ(s.eval("crop().cropRect = null"), "ERROR: Can't set null rectangle");
}
