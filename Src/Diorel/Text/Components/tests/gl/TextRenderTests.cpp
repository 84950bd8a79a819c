// Text components drawn through the renderer on llvmpipe: glyph coverage inside the text's
// box, premultiplied edges over the background, the drop shadow down and to the right, and
// distance-field glyphs under a perspective camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Text/Components/TextFrame.h"
#include "Src/Diorel/Text/Rendering/internal/TextVisualHandler.h"
#include "Src/Diorel/Text/Components/Text.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Text/Resources/TextProvider.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/PlatformSpecific/ObjectiveC/Localization/BVLocalizationDelegate.h"

using namespace BV::Diorel;
using Pixel = std::array<int, 4>;

namespace {

constexpr unsigned SIDE = 128;

class TextRenderTest : public BV::Testing::GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        if (IsSkipped())
            return;
        renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources->getRenderer());
        ASSERT_NE(renderer, nullptr);
        std::vector<std::uint8_t> bytes(SIDE * SIDE * 4);
        for (std::size_t i = 0; i < SIDE * SIDE; ++i)
            std::memcpy(&bytes[4 * i], std::array<std::uint8_t, 4>{0, 0, 255, 255}.data(), 4);
        picture = std::make_shared<BV::TextureWithTransform>(SIDE, SIDE, BV::Graphics::INativeTexture::Format::RGBA8);
        picture->texture->update(bytes.data(), 0);
        picture->transform = Testing::hostOrientation(*renderer);
        lens = std::make_unique<Testing::StoreLens>(BV::EffectDelegates());
        lens->open();
        // As inside the lens's scope, its own set is the one current.
        lens->scene->getLensContext()->sharedResources = resources.get();
        Scene& scene = *lens->scene;
        target = std::make_shared<Resources::RenderTargetProvider>(&scene);
        target->setResolution({SIDE, SIDE});
        target->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        auto output = std::make_shared<Primitives::Texture>(&scene, target);
        scene.setRenderOutput(output);
        camera = Testing::addOrthographicCamera(scene, output, 1.0f);
        camera->setClearColorOption(Components::ClearColorOption::Background);
        target->setCamera(camera);

        auto object = scene.addSceneObject("Text");
        text = std::make_shared<Components::Text>();
        object->addComponent(text);
        auto font = std::make_shared<Primitives::Font>(&scene, BV::uid());
        font->setProvider(std::make_shared<Resources::BinFileProvider>(
            &scene, BV::IO::FileInfo("DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/", 2)));
        text->setFont(font);
        text->setText("Hi");
        text->setSize(24);
        text->onAwake();
    }
    void TearDown() override {
        capture.reset();
        flat.reset();
        text.reset();
        camera.reset();
        target.reset();
        lens.reset();
        picture.reset();
        GLBackendTest::TearDown();
    }

    std::vector<Pixel> frame() {
        if (!flat) {
            flat = std::make_unique<Rendering::FlatSceneRes>(lens->scene.get());
            capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *lens->scene, *flat);
        }
        lens->scene->updateCameraAndBackgroundTexture(picture, picture);
        Testing::renderCapturedFrame(*renderer, *capture, {SIDE, SIDE});
        auto* gl = dynamic_cast<Rendering::GLTexture*>(target->getRenderTarget()->getNativeTexture().get());
        EXPECT_NE(gl, nullptr);
        if (!gl)
            return std::vector<Pixel>(SIDE * SIDE);
        const auto bytes = readPictureRGBA(gl->getTextureID(), SIDE, SIDE);
        std::vector<Pixel> pixels(SIDE * SIDE);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return pixels;
    }

    // The settings the text was last laid out with, kept in the handler's runtime record.
    const Components::Text::FrameState& laidOutState() const {
        const auto* table = static_cast<const Rendering::TextVisualHandler::ResTable*>(
            flat->visualTables.get(Rendering::VisualHandlerType::Text));
        EXPECT_TRUE(table && table->runtimes.size() == 1u);
        static const Components::Text::FrameState none;
        return table && !table->runtimes.empty() ? table->runtimes.front().previous : none;
    }

    struct Box {
        int left = SIDE, right = -1, bottom = SIDE, top = -1, count = 0;
        void add(int x, int y) {
            left = std::min(left, x), right = std::max(right, x);
            bottom = std::min(bottom, y), top = std::max(top, y);
            ++count;
        }
    };
    template <typename Test>
    static Box boxOf(const std::vector<Pixel>& pixels, Test test) {
        Box box;
        for (unsigned y = 0; y < SIDE; ++y)
            for (unsigned x = 0; x < SIDE; ++x)
                if (test(pixels[y * SIDE + x]))
                    box.add(static_cast<int>(x), static_cast<int>(y));
        return box;
    }

    std::unique_ptr<Testing::StoreLens> lens;
    Rendering::ForwardRenderer* renderer = nullptr;
    std::shared_ptr<BV::TextureWithTransform> picture;
    std::shared_ptr<Resources::RenderTargetProvider> target;
    std::shared_ptr<Components::Camera> camera;
    std::shared_ptr<Components::Text> text;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
};

// White over the blue background, premultiplied: red equals green and blue stays full.
bool glyphPixel(const Pixel& p) { return p[0] > 200 && p[1] > 200; }
bool blended(const Pixel& p) { return std::abs(p[0] - p[1]) <= 2 && p[2] >= 253; }

TEST_F(TextRenderTest, HiCoversItsBoxWithPremultipliedEdges) {
    if (IsSkipped())
        return;
    const auto pixels = frame();
    const Box glyphs = boxOf(pixels, glyphPixel);
    // Size 24 is 0.75 units: about 48 pixels for the em in a 2-unit-high view of 128.
    ASSERT_GT(glyphs.count, 60);
    EXPECT_GT(glyphs.left, 16);
    EXPECT_LT(glyphs.right, 112);
    EXPECT_GT(glyphs.top - glyphs.bottom, 12);
    EXPECT_LT(glyphs.top - glyphs.bottom, 40);
    for (const Pixel& p : pixels)
        ASSERT_TRUE(blended(p)) << p[0] << " " << p[1] << " " << p[2];
    // The counter of the H between its stems is background.
    const int middle = (glyphs.bottom + glyphs.top) / 2 + 3;
    int gaps = 0;
    for (int x = glyphs.left; x <= glyphs.right; ++x)
        gaps += pixels[static_cast<unsigned>(middle) * SIDE + static_cast<unsigned>(x)][0] < 30;
    EXPECT_GT(gaps, 2);
}

TEST_F(TextRenderTest, DropShadowFallsDownAndRightOfTheGlyphs) {
    if (IsSkipped())
        return;
    const Box plain = boxOf(frame(), glyphPixel);
    text->getDropshadowSettings()->setEnabled(true);
    text->getDropshadowSettings()->setOffset(glm::vec2(1.0f, 1.0f));
    const auto pixels = frame();
    const Box shadow = boxOf(pixels, [](const Pixel& p) { return p[2] < 100; });
    ASSERT_GT(shadow.count, 20);
    // One unit of offset is a quarter em: 0.1875 units, 12 pixels. The picture is read top
    // row first, so down is a larger row.
    EXPECT_NEAR(shadow.right - plain.right, 12, 2);
    EXPECT_NEAR(shadow.bottom - plain.bottom, 12, 2);
    EXPECT_EQ(boxOf(pixels, glyphPixel).count, plain.count);
}

TEST_F(TextRenderTest, DistanceFieldGlyphsDrawUnderAPerspectiveCamera) {
    if (IsSkipped())
        return;
    camera->setCameraType(Components::CameraType::Perspective);
    camera->setFov(0.2f);
    const Box glyphs = boxOf(frame(), glyphPixel);
    ASSERT_GT(glyphs.count, 60);
    EXPECT_GT(glyphs.left, 4);
    EXPECT_LT(glyphs.right, 124);
}

// A text provider's texture read back: transparent white margins around the text, the
// shadow 11 pixels right and down at size 48, and the text fully inside.
TEST_F(TextRenderTest, ProviderTextureHoldsTheTextInsideItsMarginsWithTheShadowOffset) {
    if (IsSkipped())
        return;
    Resources::TextProvider provider(lens->scene.get());
    provider.setFontAsset(text->getFont());
    provider.setText("Hi");
    provider.setTextColor(glm::vec4(1.0f));
    provider.render(*renderer);
    const auto plainTexture = provider.acquire(Resources::NoArgs(), true).resource;
    ASSERT_TRUE(plainTexture);
    const unsigned plainWidth = plainTexture->getWidth();
    provider.setUseDropshadow(true);
    provider.setDropshadowOffset(glm::vec2(0.25f, 0.25f));
    provider.setDropshadowColor(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    provider.render(*renderer);
    auto* texture = dynamic_cast<Rendering::GLTexture*>(provider.acquire(Resources::NoArgs(), true).resource);
    ASSERT_TRUE(texture);
    EXPECT_EQ(provider.getMarginSize(), glm::vec2(11.0f, 11.0f));
    const unsigned w = texture->getWidth(), h = texture->getHeight();
    EXPECT_EQ(w, plainWidth + 22u);
    EXPECT_EQ(provider.getWidth(), w);
    const auto bytes = readTextureRGBA(texture->getTextureID(), 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    const auto pixel = [&](unsigned x, unsigned y) {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
        return Pixel{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    };
    Box glyphs, shadow;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const Pixel p = pixel(x, y);
            if (p[3] > 200 && p[0] > 200)
                glyphs.add(static_cast<int>(x), static_cast<int>(y));
            if (p[3] > 200 && p[0] < 40)
                shadow.add(static_cast<int>(x), static_cast<int>(y));
        }
    ASSERT_GT(glyphs.count, 50);
    ASSERT_GT(shadow.count, 50);
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(w - 1, h - 1)[3], 0);
    EXPECT_GE(glyphs.left, 11);
    EXPECT_NEAR(shadow.right - glyphs.right, 11, 1);
    // Rows of the texture run from its first row; the shadow is lower in the picture.
    EXPECT_NEAR(std::abs(shadow.bottom - glyphs.bottom), 11, 1);
    EXPECT_LT(shadow.top, static_cast<int>(h));
}

// A render that fails (here: another user's render target still open) leaves the rendered
// settings as they were, so the next frame renders the same text again.
TEST_F(TextRenderTest, ProviderRendersAgainTheFrameAfterAFailedRender) {
    if (IsSkipped())
        return;
    Resources::TextProvider provider(lens->scene.get());
    provider.setFontAsset(text->getFont());
    provider.setText("Hi");
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = descriptor.height = 4;
    descriptor.hints = Rendering::TextureCreationHints::RenderTarget;
    std::shared_ptr<BV::Graphics::INativeTexture> other(resources->getResolver()->createPlatformTexture(descriptor));
    ASSERT_TRUE(other);
    Rendering::RenderTargetDescriptor open;
    open.colorAttachments[0] = {other, 0};
    open.colorAttachmentCount = 1;
    renderer->beginRenderTarget(open);
    EXPECT_THROW(provider.render(*renderer), BV::Exception);
    renderer->endRenderTarget(Rendering::StoreAction::Store, Rendering::StoreAction::DontCare);
    const auto* failed = provider.acquire(Resources::NoArgs(), true).resource;
    provider.render(*renderer);
    const auto* drawn = provider.acquire(Resources::NoArgs(), true).resource;
    ASSERT_TRUE(drawn);
    EXPECT_NE(drawn, failed) << "rendered again";
    provider.render(*renderer);
    EXPECT_EQ(provider.acquire(Resources::NoArgs(), true).resource, drawn) << "then nothing to redo";
}

// Without a font the first render takes the scene's default system font and keeps it, so
// the next frame has nothing to redo; a text that changes to empty shows the default
// texture and keeps the last drawn size and margins.
TEST_F(TextRenderTest, ProviderTakesTheDefaultFontOnceAndFallsBackToTheDefaultTexture) {
    if (IsSkipped())
        return;
    auto host = std::make_shared<BV::BVLocalizationDelegate>();
    BV::EffectDelegates delegates;
    delegates.localization = host;
    Testing::StoreLens hosted(delegates);
    hosted.open();
    hosted.scene->getLensContext()->sharedResources = resources.get();
    Resources::TextProvider provider(hosted.scene.get());
    provider.setText("Hi");
    provider.render(*renderer);
    ASSERT_TRUE(provider.getFontAsset());
    EXPECT_TRUE(provider.getFontAsset()->isSystemFont());
    const auto* drawn = provider.acquire(Resources::NoArgs(), true).resource;
    const unsigned width = provider.getWidth(), height = provider.getHeight();
    const glm::vec2 margins = provider.getMarginSize();
    provider.render(*renderer);
    EXPECT_EQ(provider.acquire(Resources::NoArgs(), true).resource, drawn) << "no second render";

    provider.setText("");
    provider.render(*renderer);
    const auto* blank = provider.acquire(Resources::NoArgs(), true).resource;
    ASSERT_TRUE(blank);
    EXPECT_NE(blank, drawn);
    EXPECT_EQ(blank->getWidth(), 1u);
    EXPECT_EQ(provider.getWidth(), width);
    EXPECT_EQ(provider.getHeight(), height);
    EXPECT_EQ(provider.getMarginSize(), margins);
}

// A text of colour glyphs only draws the colour pass: no shadow or outline shapes, but the
// shadow's margins are still kept.
TEST_F(TextRenderTest, ColourGlyphsDrawAloneWithTheShadowMargins) {
    if (IsSkipped())
        return;
    auto emoji = std::make_shared<Primitives::Font>(lens->scene.get(), BV::uid());
    emoji->setProvider(std::make_shared<Resources::BinFileProvider>(
        lens->scene.get(), BV::IO::FileInfo("NotoColorEmoji.ttf", "/usr/share/fonts/truetype/noto/", 2)));
    Resources::TextProvider provider(lens->scene.get());
    provider.setFontAsset(emoji);
    provider.setText("\xf0\x9f\x91\x8d");
    provider.setUseDropshadow(true);
    provider.setDropshadowOffset(glm::vec2(0.25f, 0.25f));
    provider.setDropshadowColor(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    provider.render(*renderer);
    auto* texture = dynamic_cast<Rendering::GLTexture*>(provider.acquire(Resources::NoArgs(), true).resource);
    ASSERT_TRUE(texture);
    ASSERT_GT(texture->getWidth(), 1u);
    EXPECT_EQ(provider.getMarginSize(), glm::vec2(11.0f, 11.0f));
    const unsigned w = texture->getWidth(), h = texture->getHeight();
    const auto bytes = readTextureRGBA(texture->getTextureID(), 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    int coloured = 0, dark = 0;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        if (bytes[i + 3] > 200 &&
            (std::abs(bytes[i] - bytes[i + 2]) > 60 || std::abs(bytes[i + 1] - bytes[i + 2]) > 60))
            ++coloured;
        if (bytes[i + 3] > 200 && bytes[i] < 20 && bytes[i + 1] < 20 && bytes[i + 2] < 20)
            ++dark;
    }
    EXPECT_GT(coloured, 50);
    EXPECT_EQ(dark, 0) << "no shadow under colour glyphs";
}

// An orthographic text in a screen transform snaps to whole pixels only when it knows the
// resolution of a render target drawn in its camera; a camera drawn into its target gives
// none, and the text is drawn plainly.
TEST_F(TextRenderTest, ScreenTextsWithoutATargetResolutionAreNotPixelExact) {
    if (IsSkipped())
        return;
    text->getOwner()->addComponent(std::make_shared<Components::ScreenTransform>());
    ASSERT_EQ(lens->scene->getSceneConfig()->getRenderTargetStrategy(),
              Infrastructure::SceneConfig::RenderTargetStrategy::CameraInRenderTarget);
    EXPECT_GT(boxOf(frame(), glyphPixel).count, 60);
    EXPECT_EQ(laidOutState().pixelSize, 0u);
}

// A text first drawn with nothing to show (an empty text fitting its extents target) takes
// its render mesh on the first frame that has one, over that frame's mesh.
TEST_F(TextRenderTest, RenderMeshComesWithTheFirstDrawnMesh) {
    if (IsSkipped())
        return;
    auto target = std::make_shared<Components::ScreenTransform>();
    lens->scene->addSceneObject("Extents")->addComponent(target);
    text->setExtentsTarget(target);
    text->setText("");
    EXPECT_EQ(boxOf(frame(), glyphPixel).count, 0);
    EXPECT_FALSE(text->getRenderMesh());

    text->setText("Hi");
    EXPECT_GT(boxOf(frame(), glyphPixel).count, 60);
    ASSERT_TRUE(text->getRenderMesh());
    EXPECT_TRUE(text->getRenderMesh()->getProvider());
}

}  // namespace
