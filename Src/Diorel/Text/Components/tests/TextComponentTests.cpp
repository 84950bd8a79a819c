// The text component's authored state: setters and their validation, fills that are copied
// or live, data keys answered by the user-context system, the scene-file form and copies.

#include <gtest/gtest.h>

#include <type_traits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/Components/tests/TextTestSupport.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

namespace BV::Diorel::Components {
namespace {

using Testing::TextScene;
using Overflow = Infrastructure::TextOverflow::Vertical;
using HOverflow = Infrastructure::TextOverflow::Horizontal;

// Checks what the text component stores and hands back, without looking at drawn pixels. `bytesOf`
// and `readInto` form the round trip used by the file tests: one writes an object to bytes, the
// other reads them into a new component on an object of its own. Files that the current writer
// would not produce are put together by hand, key by key. The tests also pin down what is shared
// and what is copied: settings passed in or taken over by a component copy are duplicated, while
// settings read from a component are its own live objects.
std::vector<char> bytesOf(Serialization::ISerializable& object) {
    Serialization::BinarySerializer writer;
    object.write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// The component is attached to a scene object before it reads, and the reader gets the same scene.
// Each call adds another object named "read", so results of several calls live side by side.
std::shared_ptr<Text> readInto(TextScene& s, const std::vector<char>& bytes) {
    auto read = std::make_shared<Text>();
    s.glyphs.scene().addSceneObject("read")->initComponent(read);
    Serialization::BinaryDeserializer reader(bytes, &s.glyphs.scene());
    read->read(&reader);
    return read;
}

TEST(TextComponent, SettersClampValidateAndCopyTheirArguments) {
    TextScene s;
    Text& text = *s.text;
    // The three pairs cover a value above the limit, the limit itself and zero: 1000 becomes 800,
    // while 800 and 0 are kept, so there is no lower bound above zero.
    for (auto [given, kept] : {std::pair{1000u, 800u}, {800u, 800u}, {0u, 0u}}) {
        text.setSize(given);
        EXPECT_EQ(text.getSize(), kept) << given;
    }
    // Returns an empty string when nothing is thrown, so a setter that wrongly accepts a value
    // fails the comparison.
    const auto message = [](auto&& action) {
        try {
            action();
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // 3 is the first number past the three vertical modes, as 4 is for the four horizontal modes
    // and 2 for the two fill modes.
    EXPECT_EQ(message([&] { text.setVerticalOverflow(static_cast<Overflow>(3)); }),
              "Infrastructure::TextOverflow::Vertical: invalid value");
    EXPECT_EQ(message([&] { text.setHorizontalOverflow(static_cast<HOverflow>(4)); }),
              "Infrastructure::TextOverflow::Horizontal: invalid value");
    EXPECT_EQ(message([&] { text.getTextFill()->setMode(static_cast<Text::FillMode>(2)); }),
              "Text::Fill::Mode: invalid value");
    // The refused value was not stored: the check comes before the write.
    EXPECT_EQ(text.getVerticalOverflow(), Overflow::Overflow);

    // A fill handed in is copied; the fill read from the component is live.
    auto mine = std::make_shared<Text::TextFill>();
    // Set before the fill is handed over, so the component's copy has this mode. The colour set
    // afterwards on `mine` must not show up there.
    mine->setMode(Text::FillMode::Texture);
    text.setTextFill(mine);
    mine->setColor(glm::vec4(0.5f));
    EXPECT_EQ(text.getTextFill()->getMode(), Text::FillMode::Texture);
    // Texture mode without a texture is accepted; the setter does not demand that one be assigned
    // first.
    EXPECT_EQ(text.getTextFill()->getTexture(), nullptr);
    EXPECT_EQ(text.getTextFill()->getColor(), glm::vec4(1.0f));
    // Writing through the fill read from the component is enough: the next frame state has the new
    // colour with no further call on the component.
    text.getTextFill()->setColor(glm::vec4(0.25f));
    EXPECT_EQ(text.prepareFrameState().mainFill.color, glm::vec4(0.25f));

    // Settings are deep copies; null gives the defaults (black fill).
    auto shadow = std::make_shared<Text::DropshadowSettings>();
    shadow->setEnabled(true);
    text.setDropshadowSettings(shadow);
    EXPECT_NE(text.getDropshadowSettings(), shadow);
    // The nested fill is compared as well, since copying only the outer settings would leave both
    // objects with one shared fill.
    EXPECT_NE(text.getDropshadowSettings()->getFill(), shadow->getFill());
    EXPECT_TRUE(text.getDropshadowSettings()->isEnabled());
    text.setBackgroundSettings(nullptr);
    EXPECT_FALSE(text.getBackgroundSettings()->isEnabled());
    EXPECT_EQ(text.getBackgroundSettings()->getFill()->getColor(), glm::vec4(0, 0, 0, 1));
}

TEST(TextComponent, AFillStartsAsACopyOfEveryValueOfAnother) {
    // The fill derives from a data type that holds its texture through a `shared_ptr`. Copying
    // that data copies the pointer, so both fills refer to one texture.
    static_assert(std::is_base_of_v<Text::TextFillData<std::shared_ptr<Primitives::Texture>>, Text::TextFill>);
    TextScene s;
    auto texture = std::make_shared<Primitives::Texture>(&s.glyphs.scene(), BV::uid());
    // Every value set here differs from the defaults in the second case below, so a field left out
    // of the copy would show up as a mismatch.
    Text::TextFill source;
    source.setMode(Text::FillMode::Texture);
    source.setColor({0.1f, 0.2f, 0.3f, 0.4f});
    source.setTileCount(2.5f);
    source.setTileZone(Text::FillTileZone::Character);
    source.setTextureStretch(StretchMode::Stretch);
    source.setTexture(texture);

    struct Case {
        const char* name;
        const Text::TextFill* source;
        Text::FillMode mode;
        glm::vec4 color;
        float tileCount;
        Text::FillTileZone zone;
        StretchMode stretch;
        std::shared_ptr<Primitives::Texture> texture;
    };
    const Case cases[] = {
        {"a copy",
         &source,
         Text::FillMode::Texture,
         {0.1f, 0.2f, 0.3f, 0.4f},
         2.5f,
         Text::FillTileZone::Character,
         StretchMode::Stretch,
         texture},
        {"an effect's defaults",
         nullptr,
         Text::FillMode::Solid,
         {0, 0, 0, 1},
         5.0f,
         Text::FillTileZone::Rect,
         StretchMode::FitWidth,
         nullptr},
    };
    for (const Case& c : cases) {
        // The colour argument counts only when there is no source. In the first case the source's
        // own colour wins over this black.
        const auto fill = Text::TextFill::copyOf(c.source, {0, 0, 0, 1});
        EXPECT_EQ(fill->getMode(), c.mode) << c.name;
        EXPECT_EQ(fill->getColor(), c.color) << c.name;
        EXPECT_EQ(fill->getTileCount(), c.tileCount) << c.name;
        EXPECT_EQ(fill->getTileZone(), c.zone) << c.name;
        EXPECT_EQ(fill->getTextureStretch(), c.stretch) << c.name;
        EXPECT_EQ(fill->getTexture(), c.texture) << c.name;
    }
    const Text::TextFill main;
    EXPECT_EQ(main.getColor(), glm::vec4(1.0f)) << "the main fill is white";
}

TEST(TextComponent, DisplaysTheLocalizedTextWithItsKeysReplaced) {
    struct Case {
        std::string authored;
        Text::KeyValues values;
        std::string shown;
        std::vector<std::string> keys;
    };
    // A key without a value stays visible in its braces. A backslash is dropped and makes the next
    // characters literal, so an escaped key is not listed among the keys; a lone one at the end
    // just disappears. A key that is never closed is plain text even if a value of that name
    // exists. In the last case one empty value blanks the whole text, although `a` has a value.
    const Case cases[] = {
        {"Hello {{name}}", {{"name", "Ann"}}, "Hello Ann", {"name"}},
        {"Hello {{name}}", {}, "Hello {{name}}", {"name"}},
        {"a\\{{b}}", {{"b", "x"}}, "a{{b}}", {}},
        {"ends\\", {}, "ends", {}},
        {"open {{key and more", {{"key and more", "x"}}, "open {{key and more", {}},
        {"one {{a}} two {{b}}", {{"a", "1"}, {"b", ""}}, "", {"a", "b"}},
    };
    TextScene s;
    for (const Case& c : cases) {
        // The values are then written straight into the component's live map, and the displayed
        // text follows them without another `setText`.
        s.text->setText(c.authored);
        *s.text->getKeyValues() = c.values;
        EXPECT_EQ(s.text->getProcessedText(), c.shown) << c.authored;
        EXPECT_EQ(s.text->getKeys(), c.keys) << c.authored;
    }
}

TEST(TextComponent, DataKeysFollowTheirSourcesAfterTheTextIsRead) {
    TextScene s;
    auto* system = s.glyphs.scene().getSystem<Infrastructure::UserContextSystem>();
    ASSERT_NE(system, nullptr);
    auto late = std::make_shared<Testing::LateSource>();
    // Only `city` gets a source. `name` has none, so its answer is the key itself.
    system->setSource("city", late);

    s.text->setText("{{city}} / {{name}}");
    // The requests belong to the component that was read, which is why the checks below look at
    // `read` and not at the authored one.
    auto read = readInto(s, bytesOf(*s.text));
    // The unserved key answers at once with its own name; the served one waits.
    EXPECT_EQ(read->getProcessedText(), "");
    // One request is counted, although two components now hold the same key: setting the text on
    // the first did not ask the source.
    EXPECT_EQ(late->pending, 1);
    // Making the source ready changes nothing by itself; the waiting request is answered when the
    // system dispatches the key. Only then does "Oslo / name" replace the empty text.
    late->ready = true;
    late->value = "Oslo";
    system->dispatch("city");
    EXPECT_EQ(read->getProcessedText(), "Oslo / name");
    // An answer lets the next update ask again: a source with data answers at once, and
    // each request is answered once.
    read->onUpdate();
    EXPECT_EQ(late->pending, 2);
    // A request answered on the spot must leave no callback behind, or a later dispatch would
    // answer it a second time.
    EXPECT_TRUE(late->callbacks().empty());
    // There is no dispatch this time: the update alone asks again and picks up the new value.
    late->value = "Rome";
    read->onUpdate();
    EXPECT_EQ(read->getProcessedText(), "Rome / name");
}

TEST(TextComponent, SceneFileRoundTripsOlderFilesAndCopies) {
    TextScene s;
    Text& text = *s.text;
    text.setText("Hi");
    // The values written here are mostly unlike the defaults, so a field that is skipped on
    // writing or reading cannot pass by chance.
    text.setSize(64);
    text.setHorizontalOverflow(HOverflow::Wrap);
    text.setVerticalOverflow(Overflow::Shrink);
    text.getTextFill()->setColor(glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    text.getTextFill()->setTileZone(Text::FillTileZone::Character);
    text.getDropshadowSettings()->setEnabled(true);
    text.getDropshadowSettings()->setOffset(glm::vec2(0.5f, -0.5f));
    text.getOutlineSettings()->setSize(0.75f);
    text.getBackgroundSettings()->setEnabled(true);
    // The margins are changed in place through the live settings; no setter on the component is
    // called, yet the value has to reach the file.
    text.getBackgroundSettings()->getMargins()->left = 3.0f;
    text.setLetterSpacing(0.125f);
    text.setSizeToFit(true);
    text.setWorldSpaceRect(std::make_shared<Rect>(-1.0f, -2.0f, 3.0f, 4.0f));

    auto read = readInto(s, bytesOf(text));
    EXPECT_EQ(read->getText(), "Hi");
    EXPECT_EQ(read->getSize(), 64u);
    EXPECT_EQ(read->getHorizontalOverflow(), HOverflow::Wrap);
    EXPECT_EQ(read->getVerticalOverflow(), Overflow::Shrink);
    EXPECT_EQ(read->getTextFill()->getColor(), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(read->getTextFill()->getTileZone(), Text::FillTileZone::Character);
    EXPECT_EQ(read->getDropshadowSettings()->getOffset(), glm::vec2(0.5f, -0.5f));
    EXPECT_FLOAT_EQ(read->getOutlineSettings()->getSize(), 0.75f);
    EXPECT_TRUE(read->getBackgroundSettings()->isEnabled());
    EXPECT_EQ(read->getBackgroundSettings()->getMargins()->left, 3.0f);
    EXPECT_EQ(*read->getWorldSpaceRect(), Rect(-1.0f, -2.0f, 3.0f, 4.0f));
    EXPECT_TRUE(read->getSizeToFit());

    // A file of 1000 is read as 800; an older file without background or rectangle keeps
    // the defaults.
    {
        Serialization::BinarySerializer writer;
        // The qualified call writes only the base class part. A plain `write` would add all
        // current keys, and the file would no longer look like an older one.
        text.BaseMeshVisual::write(&writer);
        writer.writeString(Serialization::Key("text"), "old");
        writer.writeUInt32(Serialization::Key("size"), 1000);
        // Each settings object sits in a group of its own, and `begin` and `end` must stay paired
        // so that the following key lands at the outer level.
        const auto nested = [&writer](const char* key, Serialization::ISerializable& object) {
            writer.begin(Serialization::Key(key));
            object.write(&writer);
            writer.end();
        };
        nested("textFill", *text.getTextFill());
        nested("dropshadowSettings", *text.getDropshadowSettings());
        nested("outlineSettings", *text.getOutlineSettings());
        std::vector<char> bytes;
        writer.close(bytes);
        auto old = readInto(s, bytes);
        EXPECT_EQ(old->getSize(), 800u);
        EXPECT_EQ(old->getText(), "old");
        EXPECT_FALSE(old->getBackgroundSettings()->isEnabled());
        EXPECT_EQ(*old->getWorldSpaceRect(), Rect());
    }

    // Copies take the settings as deep copies but keep depth test, colour mask and the
    // rectangle at their defaults.
    text.onAwake();
    // The depth test lives in the pass of the first material, as the check below shows, so the
    // component has to be awake with its materials in place before this is set.
    text.setDepthTest(true);
    // All four channels are set because the default mask leaves out alpha; a copy that took over
    // the mask would then differ from the expected default.
    text.setColorMask(glm::bvec4(true));
    EXPECT_TRUE(text.getMaterials().front()->getPasses().front()->usesDepthTest());
    auto* copy = dynamic_cast<Text*>(text.copy(s.glyphs.scene().addSceneObject("copy").get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getText(), "Hi");
    EXPECT_EQ(copy->getFont(), s.font);
    EXPECT_FALSE(copy->getDepthTest());
    EXPECT_EQ(copy->getColorMask(), glm::bvec4(true, true, true, false));
    EXPECT_EQ(*copy->getWorldSpaceRect(), Rect());
    // A different object with equal values: changing the fill of the copy leaves the source alone.
    EXPECT_NE(copy->getTextFill(), text.getTextFill());
    EXPECT_EQ(copy->getTextFill()->getColor(), text.getTextFill()->getColor());
    EXPECT_TRUE(copy->getBackgroundSettings()->isEnabled());

    // A first material without passes refuses pass writes.
    auto empty = std::make_shared<Primitives::Material>(nullptr);
    text.clearMaterials();
    text.addMaterial(empty);
    EXPECT_THROW(text.setDepthTest(false), Exception);
}

// Modes past the named ones come back as stored: the layout and the pass report what they
// cannot use and go on, so the scene still loads.
TEST(TextComponent, ReadsUnknownStoredModesAsStored) {
    TextScene s;
    // Written by hand because the setters throw on these numbers, so no component could be brought
    // into this state through them.
    Serialization::BinarySerializer writer;
    s.text->BaseMeshVisual::write(&writer);
    writer.writeString(Serialization::Key("text"), "Hi");
    writer.writeEnum(Serialization::Key("verticalOverflow"), 3, {});
    writer.writeEnum(Serialization::Key("horizontalOverflow"), 4, {});
    // The fill group holds nothing but its mode, and size and background are missing altogether;
    // reading has to get by without them.
    writer.begin(Serialization::Key("textFill"));
    writer.writeEnum(Serialization::Key("mode"), 2, {});
    writer.end();
    for (auto [key, object] : {std::pair<const char*, Serialization::ISerializable*>{
                                   "dropshadowSettings", s.text->getDropshadowSettings().get()},
                               {"outlineSettings", s.text->getOutlineSettings().get()}}) {
        writer.begin(Serialization::Key(key));
        object->write(&writer);
        writer.end();
    }
    std::vector<char> bytes;
    writer.close(bytes);

    std::shared_ptr<Text> read;
    ASSERT_NO_THROW(read = readInto(s, bytes));
    EXPECT_EQ(static_cast<int>(read->getVerticalOverflow()), 3);
    EXPECT_EQ(static_cast<int>(read->getHorizontalOverflow()), 4);
    EXPECT_EQ(static_cast<int>(read->getTextFill()->getMode()), 2);
    // The second round trip checks the writer: it must pass unknown numbers on unchanged, so that
    // loading and saving a scene does not alter them.
    auto again = readInto(s, bytesOf(*read));
    EXPECT_EQ(static_cast<int>(again->getHorizontalOverflow()), 4);
    EXPECT_EQ(static_cast<int>(again->getTextFill()->getMode()), 2);
    // Drawn, the layout passes over the overflow modes it has no rule for.
    read->setFont(s.font);
    // The scene helper draws whatever `s.text` points to, so the component read from the file
    // takes the place of the first one. It needs the font set above, as the file named none.
    s.text = read;
    EXPECT_TRUE(s.frame(Testing::orthographicCamera()));
    // The setters still refuse them.
    EXPECT_THROW(read->setHorizontalOverflow(read->getHorizontalOverflow()), Exception);
    EXPECT_THROW(read->getTextFill()->setMode(read->getTextFill()->getMode()), Exception);
}

}  // namespace
}  // namespace BV::Diorel::Components
