#include <gtest/gtest.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Interaction/ScreenRegionComponent.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Infrastructure/ScreenRegionSystem.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"

namespace BV::Diorel::Components {
namespace {

TEST(ScreenRegionComponent, PinsTheTransformToTheStandInRegionInRawMode) {
    struct Case {
        ScreenRegionType type;
        glm::vec4 rect;
    };
    // Without a host, the first two types cover the whole frame, -1 to 1 both ways. The others get
    // a small square far outside it, so that what is pinned there does not appear.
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
        // Both components go on the same object: the region is never handed the transform and has
        // to find it there.
        object->addComponent(screen);
        object->addComponent(region);
        *screen->getOffsets() = Rect(1, 2, 3, 4);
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
    // Set to something other than the default first, so the check after the loop can tell a kept
    // value from one reset by the refused calls.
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
    std::vector<char> bytes;
    // close() is what delivers the bytes, so it has to come before a reader is built on them.
    writer.close(bytes);
    auto read = std::make_shared<ScreenRegionComponent>();
    object->initComponent(read);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    read->read(&reader);
    EXPECT_EQ(read->getRegionType(), ScreenRegionType::Preview);
    EXPECT_TRUE(read->getResizeWithKeyboard());
    auto* copy = dynamic_cast<ScreenRegionComponent*>(read->copy(scene->addSceneObject("copy").get(), nullptr));
    ASSERT_NE(copy, nullptr);
    // The source holds Preview and true at this point, read from the record, yet the copy has
    // neither: copying starts from the defaults.
    EXPECT_EQ(copy->getRegionType(), ScreenRegionType::FullFrame);
    EXPECT_FALSE(copy->getResizeWithKeyboard());
}

// The setter's refusal is not the reader's: a record's unknown region loads, lies nowhere
// and writes back as it came.
TEST(ScreenRegionComponent, ReadsAnUnknownStoredRegionAsStored) {
    for (int32_t stored : {-1, 7}) {
        auto scene = Testing::makeScene();
        auto object = scene->addSceneObject("read");
        Serialization::BinarySerializer writer;
        // The record is written field by field because the setter would refuse such a number; this
        // is the way to get one into a component.
        writer.writeEnum("screenRegionType", stored, {});
        writer.writeBool("resizeWithKeyboard", true);
        std::vector<char> bytes;
        writer.close(bytes);
        auto read = std::make_shared<ScreenRegionComponent>();
        object->initComponent(read);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        ASSERT_NO_THROW(read->read(&reader)) << stored;
        EXPECT_EQ(static_cast<int32_t>(read->getRegionType()), stored);
        EXPECT_EQ(read->getRect(), glm::vec4(-100, -100, -99, -99)) << stored;

        // Writes the component out and reads it into a second one, so the odd number has to
        // survive the writer as well as the reader.
        Serialization::BinarySerializer rewriter;
        read->write(&rewriter);
        std::vector<char> again;
        rewriter.close(again);
        auto reread = std::make_shared<ScreenRegionComponent>();
        scene->addSceneObject("reread")->initComponent(reread);
        Serialization::BinaryDeserializer rereader(again, scene.get());
        reread->read(&rereader);
        EXPECT_EQ(static_cast<int32_t>(reread->getRegionType()), stored);
    }
}

TEST(ScreenRegionSystem, RegionsFollowTheHostsZones) {
    using Infrastructure::ScreenRegionSystem;
    using Zone = ScreenRegion::RegionZoneInfo;
    // A zone is left, bottom, right, top and an enabled flag, with y pointing up. `full` is the
    // whole frame.
    const Zone full{-1, -1, 1, 1, true};
    const Zone nowhere{-100, -100, -99, -99, false};
    ScreenRegionSystem regions;
    for (int32_t type = 0; type < 4; ++type)
        EXPECT_EQ(regions.getRegion(type), full) << type;
    EXPECT_EQ(regions.getRegion(4), nowhere);

    const Zone preview{-1, -0.795f, 1, 1, true};
    // Regions 2 and 3 follow the preview zone, while 0 and 1 stay at the full frame.
    regions.updatePlatformZones({{ScreenRegion::PreviewZone, preview}});
    EXPECT_EQ(regions.getRegion(0), full);
    EXPECT_EQ(regions.getRegion(1), full);
    EXPECT_EQ(regions.getRegion(2), preview);
    EXPECT_EQ(regions.getRegion(3), preview);

    // The button raises the safe region's bottom, the overlay lowers its top; both undo.
    regions.updatePlatformZones({{ScreenRegion::RoundCaptureButtonZone, {-0.2f, -1, 0.2f, -0.6f, true}},
                                 {ScreenRegion::TopOverlayZone, {-1, 0.8f, 1, 1, true}}});
    // The bottom is the higher of the preview's -0.795 and the button's top edge -0.6; the top is
    // the lower of the preview's 1 and the overlay's bottom edge 0.8. The sides of the button do
    // not count.
    EXPECT_EQ(regions.getRegion(3), (Zone{-1, -0.6f, 1, 0.8f, true}));
    EXPECT_EQ(regions.getRegion(4), (Zone{-0.2f, -1, 0.2f, -0.6f, true}));
    regions.updatePlatformZones(
        {{ScreenRegion::RoundCaptureButtonZone, nowhere}, {ScreenRegion::TopOverlayZone, nowhere}});
    // The last two updates did not name the preview zone, yet it still applies: an update changes
    // the zones it lists and keeps the others.
    EXPECT_EQ(regions.getRegion(3), preview);

    glm::vec4 low(-0.5f, -0.9f, 0.5f, 0.5f);
    regions.updatePlatformZones({{ScreenRegion::KeyboardZone, {-1, -1, 1, -0.3f, false}}});
    regions.adjustRectForKeyboard(low);
    EXPECT_EQ(low, glm::vec4(-0.5f, -0.9f, 0.5f, 0.5f)) << "a hidden keyboard changes nothing";
    regions.updatePlatformZones({{ScreenRegion::KeyboardZone, {-1, -1, 1, -0.3f, true}},
                                 {static_cast<ScreenRegion::PlatformScreenZone>(9), full}});
    regions.adjustRectForKeyboard(low);
    // The rectangle is changed in place, and only its bottom, from -0.9 up to the keyboard's top
    // edge at -0.3. The unknown zone 9 sent along with the keyboard makes no difference.
    EXPECT_EQ(low, glm::vec4(-0.5f, -0.3f, 0.5f, 0.5f));
    // The bottom at 0 is already above the keyboard's edge at -0.3, so nothing moves; the
    // adjustment never lowers a rectangle.
    glm::vec4 high(-0.5f, 0.0f, 0.5f, 0.5f);
    regions.adjustRectForKeyboard(high);
    EXPECT_EQ(high, glm::vec4(-0.5f, 0.0f, 0.5f, 0.5f));
}

TEST(ScreenRegionSystem, TheSafeRegionIsTheFrameClearOfEveryEnabledZone) {
    using Infrastructure::ScreenRegionSystem;
    using Zone = ScreenRegion::RegionZoneInfo;
    using namespace ScreenRegion;
    struct Case {
        const char* name;
        std::unordered_map<PlatformScreenZone, Zone> zones;
        Zone safe;
    };
    // Each side takes the tightest enabled zone. In the first case that is left -0.8 from the
    // capture zone, bottom -0.5 and right 0.6 from the preview, top 0.9 from the capture. Where
    // the sides would cross, the region closes instead of turning inside out: side by side, left
    // is 0.5 and right would be -0.5, so right becomes 0.5.
    const Case cases[] = {
        {"capture and preview intersect",
         {{CaptureZone, {-0.8f, -1, 1, 0.9f, true}}, {PreviewZone, {-1, -0.5f, 0.6f, 1, true}}},
         {-0.8f, -0.5f, 0.6f, 0.9f, true}},
        {"disabled zones do not clip",
         {{CaptureZone, {-0.8f, -1, 1, 0.9f, false}}, {TopOverlayZone, {-1, 0, 1, 1, false}}},
         {-1, -1, 1, 1, true}},
        {"the frame's flag is the region's", {{FullFrameZone, {-1, -1, 1, 1, false}}}, {-1, -1, 1, 1, false}},
        {"capture and preview side by side leave no width",
         {{CaptureZone, {-1, -1, -0.5f, 1, true}}, {PreviewZone, {0.5f, -1, 1, 1, true}}},
         {0.5f, -1, 0.5f, 1, true}},
        {"a button above the overlay leaves no height",
         {{TopOverlayZone, {-1, -0.7f, 1, 1, true}}, {RoundCaptureButtonZone, {-0.2f, -1, 0.2f, -0.6f, true}}},
         {-1, -0.6f, 1, -0.6f, true}},
    };
    for (const Case& c : cases) {
        // A new system for each case, because zones stay from one update to the next.
        ScreenRegionSystem regions;
        regions.updatePlatformZones(c.zones);
        EXPECT_EQ(regions.getRegion(3), c.safe) << c.name;
    }
}

TEST(ScreenRegionComponent, FollowsTheHostsRegionAboveTheKeyboard) {
    Infrastructure::ScreenRegionSystem regions;
    Testing::FakeLensEffect effect;
    // The effect holds a plain pointer, so `regions` is declared first and outlives both the
    // effect and the scene.
    effect.screenRegionSystem = &regions;
    auto scene = std::make_unique<Scene>(LensContext::create(&effect, "/lens"));
    auto object = scene->addSceneObject("pinned");
    auto screen = std::make_shared<ScreenTransform>();
    auto region = std::make_shared<ScreenRegionComponent>();
    object->addComponent(screen);
    object->addComponent(region);
    region->setRegionType(ScreenRegionType::SafeRender);
    regions.updatePlatformZones({{ScreenRegion::PreviewZone, {-1, -0.8f, 1, 0.9f, true}},
                                 {ScreenRegion::KeyboardZone, {-1, -1, 1, -0.2f, true}}});
    region->onUpdate();
    // The keyboard zone is enabled already, but the bottom stays at -0.8 until the component is
    // told to resize with it.
    EXPECT_EQ(screen->getAnchor(), glm::vec4(-1, -0.8f, 1, 0.9f)) << "the safe region, not the stand-in";
    region->setResizeWithKeyboard(true);
    region->onUpdate();
    EXPECT_EQ(screen->getAnchor(), glm::vec4(-1, -0.2f, 1, 0.9f));
    // A region the host has not placed is not moved for the keyboard.
    region->setRegionType(ScreenRegionType::RoundButton);
    // Resizing is still on and the keyboard still up. Raising this rectangle like the others would
    // put its bottom at -0.2, above its own top at -99.
    EXPECT_EQ(region->getRect(), glm::vec4(-100, -100, -99, -99));
}

}  // namespace
}  // namespace BV::Diorel::Components
