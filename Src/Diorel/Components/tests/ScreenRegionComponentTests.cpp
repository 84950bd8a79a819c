#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Components/ScreenRegionComponent.h"
#include "Src/Diorel/Components/ScreenTransform.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"

namespace BV::Diorel::Components {
namespace {

TEST(ScreenRegionComponent, PinsTheTransformToTheStandInRegionInRawMode) {
    struct Case {
        ScreenRegionType type;
        glm::vec4 rect;
    };
    const Case cases[] = {
        {ScreenRegionType::FullFrame, {-1, -1, 1, 1}},
        {ScreenRegionType::Preview, {-1, -1, 1, 1}},
        {ScreenRegionType::SafeRender, {-100, -100, -99, -99}},
        {ScreenRegionType::RoundButton, {-100, -100, -99, -99}},
    };
    for (const Case& c : cases) {
        auto scene = Testing::makeScene();
        auto object = scene->addSceneObject("pinned");
        auto screen = std::make_shared<ScreenTransform>();
        auto region = std::make_shared<ScreenRegionComponent>();
        object->addComponent(screen);
        object->addComponent(region);
        screen->getOffsets() = Rect(1, 2, 3, 4);
        region->setRegionType(c.type);
        region->onUpdate();
        EXPECT_EQ(region->getRect(), c.rect);
        EXPECT_EQ(screen->getAnchor(), c.rect);
        EXPECT_EQ(screen->getSpriteAnchor(), glm::vec4(0.0f));
        EXPECT_TRUE(screen->getRawMode());
    }
}

TEST(ScreenRegionComponent, RefusesUnknownRegionsAndRoundTripsItsRecord) {
    ScreenRegionComponent region;
    region.setRegionType(ScreenRegionType::Preview);
    for (int32_t bad : {-1, 5}) {
        EXPECT_THROW(region.setRegionType(static_cast<ScreenRegionType>(bad)), Exception);
    }
    EXPECT_EQ(region.getRegionType(), ScreenRegionType::Preview);

    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("read");
    region.setResizeWithKeyboard(true);
    Serialization::BinarySerializer writer;
    region.write(&writer);
    std::vector<uint8_t> bytes;
    writer.close(bytes);
    auto read = std::make_shared<ScreenRegionComponent>();
    object->initComponent(read);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    read->read(&reader);
    EXPECT_EQ(read->getRegionType(), ScreenRegionType::Preview);
    EXPECT_TRUE(read->getResizeWithKeyboard());
    auto* copy = dynamic_cast<ScreenRegionComponent*>(read->copy(scene->addSceneObject("copy").get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getRegionType(), ScreenRegionType::FullFrame);
    EXPECT_FALSE(copy->getResizeWithKeyboard());
}

}  // namespace
}  // namespace BV::Diorel::Components
