// What the text package's registration puts into a scene of a program that links it: the
// factory's text types, the glyph loader system, the system fonts and the two visual kinds,
// each reached the way the scene reaches it (by name, through the asset system, by kind).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Text/Components/Label.h"
#include "Src/Diorel/Text/Components/Text.h"
#include "Src/Diorel/Text/GlyphLoader/tests/GlyphTestSupport.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Text/Resources/TextProvider.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;

namespace {

// Creates each type through the factory by its registered string, so a changed type name or a lost
// activator fails here even if the classes themselves still work.
TEST(TextRegistration, TheFactoryMakesTheTextTypesUnderTheirNames) {
    GlyphScene lens;
    auto& factory = DiorelContext::current()->getFactory();
    // Takes ownership of the raw pointer the factory returns, so the objects are freed when the
    // test ends, also after a failed expectation.
    const auto made = [&](const char* name) {
        return std::shared_ptr<Serialization::ISerializable>(
            factory.create<Serialization::ISerializable>(name, &lens.scene(), BV::uid()));
    };
    auto font = made("Asset.Font");
    auto text = made("Component.Text");
    auto label = made("Component.Label");
    auto provider = made("Provider.TextProvider");
    // dynamic_pointer_cast gives null both for a null object and for one of another type, so a
    // single check covers a missing activator and a wrong one.
    EXPECT_NE(std::dynamic_pointer_cast<Primitives::Font>(font), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Components::Text>(text), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Components::Label>(label), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Resources::TextProvider>(provider), nullptr);
    // Old files name labels by their former type.
    EXPECT_NE(std::dynamic_pointer_cast<Components::Label>(made("Component.TextVisual")), nullptr);
}

TEST(TextRegistration, ScenesHaveTheGlyphLoaderAndItsScriptClasses) {
    GlyphScene lens;
    ASSERT_NE(Infrastructure::GlyphLoader::of(lens.scene()), nullptr);
    // An empty font list keeps the expected count at zero whatever fonts the machine has. The call
    // chain still needs the bound loader and its result object, and eval's answer is compared as
    // text.
    EXPECT_EQ(lens.lens.eval("glyphLoader.getGlyphsAndPositions('a', []).getGlyphs().length"), "0")
        << "no fonts, no glyphs: but the script class is bound";
}

TEST(TextRegistration, TheAssetSystemMakesSystemFonts) {
    GlyphScene lens(true);
    auto* assets = lens.scene().getSystem<Infrastructure::AssetSystem>();
    ASSERT_NE(assets, nullptr);
    const std::shared_ptr<Primitives::Font> font = assets->getSystemFont("DejaVuSans");
    // ASSERT rather than EXPECT, since the following lines dereference the font.
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->isSystemFont());
    EXPECT_EQ(font->getSystemFontName(), "DejaVuSans");
    // Both temporaries live until the comparison is done, so a new font cannot reuse the address
    // of one already freed and look equal to it.
    EXPECT_NE(assets->getSystemFont("DejaVuSans"), assets->getSystemFont("DejaVuSans")) << "a new font every call";
    const std::shared_ptr<Primitives::Font> fallback = assets->getDefaultSystemFont();
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->isSystemFont());
}

// Reads the handler table directly by the enum's numeric value, the way a kind is looked up.
TEST(TextRegistration, TheTextAndLabelKindsHaveTheirHandlers) {
    using Rendering::VisualHandlerType;
    for (VisualHandlerType type : {VisualHandlerType::Text, VisualHandlerType::Label}) {
        const auto& handler = Rendering::kVisualHandlers[static_cast<std::size_t>(type)];
        // Adds the kind's number to failure messages, which would otherwise not tell which pass of
        // the loop failed.
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_NE(handler.createSrcTable, nullptr);
        EXPECT_NE(handler.assignSrcTable, nullptr);
        EXPECT_NE(handler.addUnits, nullptr);
    }
    // These two hooks are checked for one kind each, outside the loop over the hooks both kinds
    // must have.
    EXPECT_NE(Rendering::kVisualHandlers[static_cast<std::size_t>(VisualHandlerType::Text)].onRenderVisuals, nullptr);
    EXPECT_NE(Rendering::kVisualHandlers[static_cast<std::size_t>(VisualHandlerType::Label)].updateVisibilities,
              nullptr);
}

}  // namespace
