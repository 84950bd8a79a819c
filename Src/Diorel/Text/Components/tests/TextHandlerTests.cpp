// The text visual handler's choice of visuals and the extents target the text fits.

#include <gtest/gtest.h>

#include "Src/Common/Geometry/Frustum.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Text/Components/tests/TextTestSupport.h"
#include "Src/Diorel/Text/Rendering/internal/TextVisualHandler.h"

namespace BV::Diorel::Components {
namespace {

using Testing::TextScene;

// Passes three texts through the visibility check: one with characters, one empty but with an
// extents target, and one with neither, which must be dropped.
TEST(TextVisualHandler, TakesTextsThatShowSomethingOrFitATarget) {
    TextScene s;
    auto fitting = std::make_shared<Text>();
    auto silent = std::make_shared<Text>();
    s.glyphs.scene().addSceneObject("fitting")->addComponent(fitting);
    s.glyphs.scene().addSceneObject("silent")->addComponent(silent);
    fitting->setExtentsTarget(std::make_shared<ScreenTransform>());
    s.text->setText("Hi");

    Rendering::FlatContent content;
    auto& src = content.getSrc();
    // One list of visuals per handler type, indexed by the type's number. Only the text list is
    // filled.
    std::array<std::vector<const Visual*>, Rendering::VISUAL_HANDLER_TYPE_COUNT> byType;
    const Text* texts[] = {s.text.get(), fitting.get(), silent.get()};
    std::vector<Rendering::FlatVisualId> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        Rendering::FlatVisualSrc visual;
        visual.handlerType = Rendering::VisualHandlerType::Text;
        // The handler index counts within the text list and the visual id within all visuals. With
        // nothing but texts the two are the same number here.
        visual.handlerIndex = static_cast<uint16_t>(i);
        visual.visual = texts[i];
        src.visuals.push_back(visual);
        byType[static_cast<std::size_t>(Rendering::VisualHandlerType::Text)].push_back(texts[i]);
        ids.emplace_back(static_cast<uint16_t>(i));
    }
    src.visualTables.assign(byType);
    // Sized for every id passing, because the check writes through a bare pointer and returns the
    // end of what it wrote.
    std::vector<Rendering::FlatVisualId> out(3);
    auto* end = Rendering::TextVisualHandler::checkVisibilities(content, ids, Frustum(), glm::vec3(0.0f), out.data());
    out.resize(static_cast<std::size_t>(end - out.data()));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].index(), 0u) << "a text with something to show";
    EXPECT_EQ(out[1].index(), 1u) << "an empty text that fits its extents target";
}

TEST(TextVisualHandler, ExtentsTargetCoversTheLaidOutTextOrAColumnWithout) {
    TextScene s;
    s.glyphs.scene().setExporterCoreVersion(93);
    // The text's own screen transform spans the unit square: two units high.
    auto own = std::make_shared<ScreenTransform>();
    s.object->addComponent(own);
    *own->getAnchors() = Rect(-1.0f, -1.0f, 1.0f, 1.0f);
    auto target = std::make_shared<ScreenTransform>();
    s.glyphs.scene().addSceneObject("target")->addComponent(target);
    s.text->setExtentsTarget(target);
    s.text->setText("Hi");
    const Rect screen(-4.0f, -1.0f, 4.0f, 1.0f);
    ASSERT_TRUE(s.frame(Testing::orthographicCamera(), glm::mat4(1.0f), &screen));
    // Works from the layout that the frame just before left in the runtime, so the order of the
    // two calls matters.
    s.text->updateExtentsTarget(s.runtime);
    // A reference, so it shows later updates of the target as well.
    const Rect& anchors = *target->getAnchors();
    // Centred text: a box about the middle, inside the rectangle.
    EXPECT_NEAR(anchors.left, -anchors.right, 0.05f);
    EXPECT_GT(anchors.left, -1.0f);
    EXPECT_LT(anchors.right, 1.0f);
    EXPECT_LT(anchors.bottom, anchors.top);

    // Without a layout: a column of the text's height at the alignment's edge.
    s.text->setText("");
    // With nothing to draw, this frame leaves no layout, which sends the next update down the
    // column route.
    EXPECT_FALSE(s.frame(Testing::orthographicCamera(), glm::mat4(1.0f), &screen));
    s.text->setHorizontalAlignment(Alignment::Horizontal::Left);
    s.text->setVerticalAlignment(Alignment::Vertical::Top);
    s.text->updateExtentsTarget(s.runtime);
    // A text of size 48 is 48 / 32 = 1.5 units high. Left alignment puts both sides at -1, so the
    // width is zero, and top alignment hangs the column from 1 down to -0.5.
    EXPECT_EQ(*target->getAnchors(), Rect(-1.0f, 1.0f - 1.5f, -1.0f, 1.0f));
    // The offsets are zero, so the anchors alone place the target.
    EXPECT_EQ(*target->getOffsets(), Rect());
}

}  // namespace
}  // namespace BV::Diorel::Components
