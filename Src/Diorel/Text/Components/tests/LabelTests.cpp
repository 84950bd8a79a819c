// The label: its provider lookup and messages without one, quad height and pivot in the
// text area, text info and measuring, the scene form and copies with providers of their own.

#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/Components/Label.h"
#include "Src/Diorel/Text/Components/tests/TextTestSupport.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Text/Resources/TextProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {
namespace {

// Tests the label against a fixture that puts one on an object in a glyph scene, at first with no
// text provider. A test that needs one calls `giveProvider`, which hangs it under the label's
// material, and only then `onAwake`. `messageOf` turns a thrown exception into its text, so
// failures are compared word for word. The sizing test needs no scene, as it calls static
// functions with plain numbers.
struct LabelScene {
    LabelScene() {
        object = glyphs.scene().addSceneObject("label");
        label = std::make_shared<Label>();
        object->addComponent(label);
    }
    // A material whose main texture is drawn by a new text provider (and a second texture
    // that is not).
    std::shared_ptr<Resources::TextProvider> giveProvider() {
        // The label is never handed this provider directly: it has to find it through its
        // material, the pass, the `mainTexture` entry and the texture built on the provider.
        auto provider = std::make_shared<Resources::TextProvider>(&glyphs.scene());
        provider->setFontAsset(glyphs.file(Testing::DEJAVU));
        provider->setText("Label");
        auto material = std::make_shared<Primitives::Material>(&glyphs.scene());
        auto* pass = material->createPass("std_flat.glsl", true);
        pass->setTexture(PooledString("mainTexture"), std::make_shared<Primitives::Texture>(&glyphs.scene(), provider),
                         Primitives::DataType::Texture2D);
        // Kept in the fixture so that the copy test can tell whether a texture without a provider
        // is shared or cloned.
        other = std::make_shared<Primitives::Texture>(&glyphs.scene());
        pass->setTexture(PooledString("otherTexture"), other, Primitives::DataType::Texture2D);
        // Clearing first makes the new material the front one, which is where the copy test looks
        // for its pass and textures.
        label->clearMaterials();
        label->addMaterial(material);
        return provider;
    }

    // Members are destroyed in reverse order, so the glyph scene, declared first, outlives the
    // fixture's references to the object, the label and the texture.
    Testing::GlyphScene glyphs;
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<Label> label;
    std::shared_ptr<Primitives::Texture> other;
};

// An action that does not throw gives an empty string, which cannot match an expected message.
// Exceptions of other types pass through to the test framework.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return {};
}

TEST(Label, WithoutATextProviderGettersAreNeutralAndSettersThrow) {
    LabelScene s;
    Label& label = *s.label;
    EXPECT_EQ(label.getTextProvider(), nullptr);
    EXPECT_EQ(label.getText(), "");
    EXPECT_EQ(label.getSize(), 0u);
    EXPECT_EQ(label.getTextColor(), glm::vec4(0.0f));
    EXPECT_EQ(label.toString(), "Component.Label (Enabled), size: 0, text: ");
    EXPECT_FALSE(label.getFlatFlag0()) << "a flat quad needs no multisample antialiasing";
    // Each action captures the label by reference and runs later, in the loop below. `measureText`
    // is in the list although it sets nothing, because it too needs a provider.
    const std::pair<std::function<void()>, const char*> setters[] = {
        {[&] { label.setText("x"); }, "Trying to set text on Label without TextProvider"},
        {[&] { label.setFont("x"); }, "Trying to set font on Label without TextProvider"},
        {[&] { label.setSize(1); }, "Trying to set size on Label without TextProvider"},
        {[&] { label.setShadowColor(glm::vec4(1)); }, "Trying to set drop shadow color on Label without TextProvider"},
        {[&] { label.setOutlineColor(glm::vec4(1)); },
         "Trying to set drop outline color on Label without TextProvider"},
        {[&] { label.setDropshadowOffset({}); }, "Trying to set dropshadow offset on Label without TextProvider"},
        {[&] { label.setTextInfo("x", "", 0); }, "Trying to set text info on Label without TextProvider"},
        {[&] { label.measureText("x"); }, "Measuring size on Label without TextProvider"},
    };
    // `messageOf` returns a `std::string`, so this compares characters and not the addresses of
    // two literals.
    for (const auto& [action, message] : setters)
        EXPECT_EQ(messageOf(action), message);
}

TEST(Label, QuadHeightAndPivotFollowTheTextArea) {
    // The expected height is size / 64, scaled by the texture height over the height left between
    // the margins. For size 32, height 100 and margin 10 that is 0.5 * 100 / 80 = 0.625. With
    // height 20 and margin 10 no text area is left, and the result is 0 instead of a division by
    // zero.
    const struct {
        int32_t size, height;
        float margin, quad;
    } heights[] = {
        {64, 100, 0, 1.0f}, {48, 100, 0, 0.75f}, {32, 100, 10, 0.625f}, {32, 20, 10, 0.0f}, {32, 0, 0, 0.0f}};
    for (const auto& h : heights)
        EXPECT_FLOAT_EQ(Label::getQuadHeight(h.size, h.height, h.margin), h.quad) << h.size << " " << h.height;

    SpriteVisual::QuadConfig config;
    // The pivot is given relative to the text area and stored relative to the whole texture. A
    // margin of 10 on each side leaves 180 of 200 across and 80 of 100 down, so 1 becomes 0.9 and
    // -1 becomes -0.8.
    Label::getBaseSizeAndPivot(config, {1.0f, -1.0f}, {10.0f, 10.0f}, 64, 200, 100);
    EXPECT_FLOAT_EQ(config.pivot.x, 0.9f);
    EXPECT_FLOAT_EQ(config.pivot.y, -0.8f);
    // The quad height, here 1.25, is stored in `baseSize.x`, not in `y`.
    EXPECT_FLOAT_EQ(config.baseSize.x, 64.0f / 64.0f * 100.0f / 80.0f);
    // A texture of no size keeps the pivot and has no height.
    config.pivot = {0.5f, 0.5f};
    // The pivot passed in differs from the one already stored, so a kept pivot can be told from
    // one written anew.
    Label::getBaseSizeAndPivot(config, {1.0f, 1.0f}, {0.0f, 0.0f}, 64, 0, 0);
    EXPECT_EQ(config.pivot, glm::vec2(0.5f));
    EXPECT_EQ(config.baseSize, glm::vec2(0.0f));
}

TEST(Label, SetsTextInfoAndMeasuresInLocalUnits) {
    LabelScene s;
    auto provider = s.giveProvider();
    s.label->onAwake();
    EXPECT_EQ(s.label->getTextureStretchMode(), SpriteVisual::TextureStretchMode::FitHeight);
    EXPECT_EQ(s.label->getTextProvider(), provider);
    const auto font = provider->getFontAsset();
    // An empty font name and a size of 0 mean "leave as is": only the text changes, and the size
    // stays at 48.
    s.label->setTextInfo("one", "", 0);
    EXPECT_EQ(provider->getText(), "one");
    EXPECT_EQ(provider->getFontAsset(), font);
    EXPECT_EQ(provider->getSize(), 48u);
    // A negative size is ignored in the same way as 0, while the font name given here does take
    // effect.
    s.label->setTextInfo("two", "DejaVu Sans", -5);
    EXPECT_EQ(provider->getText(), "two");
    EXPECT_EQ(provider->getFont(), "DejaVu Sans");
    EXPECT_EQ(provider->getSize(), 48u);

    // Puts back the font file that the lookup by name replaced, so the measurements below use the
    // fixture's font.
    s.label->setFontAsset(font);
    s.label->setSize(64);
    const glm::vec2 unit = s.label->measureText("Hello");
    // At size 64 one line is one local unit high, in step with the size / 64 rule for the quad
    // height.
    EXPECT_FLOAT_EQ(unit.y, 1.0f);
    EXPECT_GT(unit.x, 1.0f);
    // Doubling the x scale halves the local width, so the text keeps its proportions once the
    // object's scale is applied: a width of 3 would be measured as 1.5. The height does not
    // change.
    s.object->getTransform()->setLocalScale({2.0f, 1.0f, 1.0f});
    const glm::vec2 wide = s.label->measureText("Hello");
    EXPECT_FLOAT_EQ(wide.x, unit.x / 2.0f);
    EXPECT_FLOAT_EQ(wide.y, 1.0f);
    // No x scale would make the width infinite: it is measured as at an even scale.
    s.object->getTransform()->setLocalScale({0.0f, 1.0f, 1.0f});
    EXPECT_EQ(s.label->measureText("Hello"), unit);
    EXPECT_EQ(provider->getText(), "two") << "measuring changes nothing";
    // Empty text measures zero in both directions; it does not keep the height of a line.
    EXPECT_EQ(s.label->measureText(""), glm::vec2(0.0f));

    // Despite the matching names, this setter and `getShadowColor` reach different state: the
    // setter writes the provider's drop shadow, the getter reads the shadow of the mesh.
    s.label->setShadowColor(glm::vec4(0.5f));
    EXPECT_EQ(provider->getDropshadowColor(), glm::vec4(0.5f));
    EXPECT_EQ(s.label->getShadowColor(), glm::vec4(1.0f)) << "the mesh shadow is not touched";
    EXPECT_EQ(s.label->toString(), "Component.Label (Enabled), size: 64, text: two");
}

TEST(Label, ReadsItsPivotAndCopiesWithProvidersOfItsOwn) {
    LabelScene s;
    auto provider = s.giveProvider();
    s.label->onAwake();
    s.label->setPivot({0.5f, -0.25f});
    Serialization::BinarySerializer writer;
    s.label->write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    // The second label joins a scene object before it reads, and it is given no provider: the
    // pivot comes back without one.
    auto read = std::make_shared<Label>();
    s.glyphs.scene().addSceneObject("read")->initComponent(read);
    Serialization::BinaryDeserializer reader(bytes, &s.glyphs.scene());
    read->read(&reader);
    EXPECT_EQ(read->getPivot(), glm::vec2(0.5f, -0.25f));

    auto target = s.glyphs.scene().addSceneObject("copy");
    auto* copy = dynamic_cast<Label*>(s.label->copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->getTextProvider());
    // The copy must not share the provider, or setting its text would also change what the source
    // label shows.
    EXPECT_NE(copy->getTextProvider(), provider);
    copy->setText("copied");
    EXPECT_EQ(provider->getText(), "Label");
    EXPECT_EQ(copy->getPivot(), glm::vec2(0.5f, -0.25f));
    const auto& copiedPass = *copy->getMaterials().front()->getPasses().front();
    // Only the texture drawn by a provider is replaced in the copy. The other one is the very same
    // object in both labels.
    EXPECT_EQ(copiedPass.getTextures().at(PooledString("otherTexture"))->texture, s.other);

    // A source material without passes fails the copy; the new label stays on the target
    // with the clones made so far, the failing one included.
    s.label->addMaterial(std::make_shared<Primitives::Material>(&s.glyphs.scene()));
    auto failed = s.glyphs.scene().addSceneObject("failed");
    EXPECT_EQ(messageOf([&] { s.label->copy(failed.get(), nullptr); }), "N\\A");
    // The copy threw and returned no pointer, so the half-made label has to be fetched from its
    // object by component name.
    auto* half = dynamic_cast<Label*>(failed->getComponent("Component.Label").get());
    ASSERT_NE(half, nullptr);
    // Two materials: the finished clone of the first, already with a provider of its own, and the
    // clone without passes on which the copy stopped.
    ASSERT_EQ(half->getMaterials().size(), 2u);
    EXPECT_TRUE(half->getMaterials().back()->getPasses().empty());
    ASSERT_TRUE(half->getTextProvider());
    EXPECT_NE(half->getTextProvider(), provider);
}

}  // namespace
}  // namespace BV::Diorel::Components
