/*
 * Renders extruded glyph meshes through the OpenGL forward renderer and judges them by the pixels
 * read back; bitmap glyphs are checked on an atlas texture by the sizes they report. For the
 * rendered tests the fixture sets up a blue background, an orthographic camera and one directional
 * light. There show puts a glyph's solid into the scene, frame draws it and returns the pixels,
 * and at picks the pixel under a world point. A glyph has to be shown before the frame that should
 * contain it. Lit surfaces come out grey, so the red channel tells them from the background.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <epoxy/gl.h>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Text/Primitives/BitmapGlyph.h"
#include "Src/Diorel/Text/Primitives/ExtrudedMeshBuilder.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphTestFonts.h"
#include "Src/Diorel/Primitives/DynamicMesh.h"
#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::DEJAVU_SANS;
using BV::Diorel::Testing::TestFace;
using Pixel = std::array<int, 4>;

namespace {

constexpr unsigned SIDE = 64;
// Equals the bytes SetUp writes into the picture. Red is 0 and blue 255, so a pixel whose red and
// blue agree cannot be background.
const Pixel BACKGROUND{0, 0, 255, 255};

// Diffuse light of the directional lights, normals turned with the object.
constexpr const char* LIT_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec3 normal;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "uniform mat4 vl_ModelMatrix;\n"
    "varying vec3 worldNormal;\n"
    "void main() {\n"
    "    worldNormal = mat3(vl_ModelMatrix) * normal;\n"
    "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "struct DirectionalLight { vec3 direction; vec4 color; };\n"
    "#ifdef vl_DirectionalLightsCount\n"
    "uniform DirectionalLight vl_DirectionalLights[vl_DirectionalLightsCount];\n"
    "#endif\n"
    "varying vec3 worldNormal;\n"
    "void main() {\n"
    "    vec3 n = normalize(worldNormal);\n"
    "    vec3 light = vec3(0.0);\n"
    "#ifdef vl_DirectionalLightsCount\n"
    "    for (int i = 0; i < vl_DirectionalLightsCount; ++i)\n"
    "        light += max(dot(n, -vl_DirectionalLights[i].direction), 0.0) * vl_DirectionalLights[i].color.rgb;\n"
    "#endif\n"
    "    gl_FragColor = vec4(clamp(light, 0.0, 1.0), 1.0);\n"
    "}\n"
    "#endif\n";

// Owns the scene and what a rendered frame needs. The face is declared first and so destroyed
// last, after the builders. TearDown also runs after a skipped or failed SetUp, where pointers may
// still be null and resetting them does nothing.
class GlyphRenderTest : public BV::Testing::GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        // A skip in the base SetUp only leaves that function, so this one has to stop by itself
        // before it touches resources.
        if (IsSkipped())
            return;
        renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources->getRenderer());
        ASSERT_NE(renderer, nullptr);
        std::vector<std::uint8_t> bytes(SIDE * SIDE * 4);
        for (std::size_t i = 0; i < SIDE * SIDE; ++i)
            std::memcpy(&bytes[4 * i], std::array<std::uint8_t, 4>{0, 0, 255, 255}.data(), 4);
        picture = std::make_shared<BV::TextureWithTransform>(SIDE, SIDE, BV::Graphics::INativeTexture::Format::RGBA8);
        picture->texture->update(bytes.data(), 0);
        scene = Testing::makeScene();
        target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        target->setResolution({SIDE, SIDE});
        target->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        camera = Testing::addOrthographicCamera(*scene, output, 1.0f);
        camera->setClearColorOption(Components::ClearColorOption::Background);
        target->setCamera(camera);
        auto lightObject = scene->addSceneObject("Light");
        lightObject->getTransform()->setLocalPosition({0, 0, 5});
        // The half turn about y reverses the light's z axis, so that it falls on surfaces facing
        // the camera. The shader reads just direction and colour, so the light's position has no
        // effect on the shading.
        lightObject->getTransform()->setLocalRotation(glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)));
        auto light = std::make_shared<Components::LightSource>();
        light->lightType = Components::LightType::Directional;
        lightObject->addComponent(light);
    }
    void TearDown() override {
        builders.clear();
        // The capture was built over flat and the scene, so it goes first, then flat, then the
        // scene; the base class is torn down last, in reverse of SetUp.
        capture.reset();
        flat.reset();
        camera.reset();
        target.reset();
        scene.reset();
        picture.reset();
        GLBackendTest::TearDown();
    }

    // The glyph's solid, 1.6 units across, centred, turned about y by `angle`.
    std::shared_ptr<SceneObject> show(Primitives::OutlineGlyph& glyph, float angle) {
        auto builder = glyph.getMeshBuilder();
        builder->setExtrudeDepth(40.0f);
        auto mesh = builder->buildMesh();
        const Primitives::BoundingBox& box = glyph.getBoundingBox();
        // The longer side of the box becomes 1.6, so the centred glyph reaches at most 0.8 from
        // the middle of a view that ends at 1. A box of 800 by 1000 gives a scale of 0.0016.
        const float scale = 1.6f / std::max(box.xMax - box.xMin, box.yMax - box.yMin);
        const glm::vec3 centre((box.xMin + box.xMax) * 0.5f, (box.yMin + box.yMax) * 0.5f, 0.0f);
        const glm::quat turn = glm::angleAxis(angle, glm::vec3(0, 1, 0));
        auto object = scene->addSceneObject("Glyph");
        object->getTransform()->setLocalScale(glm::vec3(scale));
        object->getTransform()->setLocalRotation(turn);
        // Scale and rotation act about the mesh's own origin, so the offset to the centre has to
        // be scaled and turned in the same way; otherwise the glyph would not land in the middle.
        object->getTransform()->setLocalPosition(turn * (-centre * scale));
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderMesh(mesh);
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass =
            material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), LIT_SHADER));
        // With blending off the pixel is the shader's colour itself, and the depth test with depth
        // writes lets the front cap hide what lies behind it, whatever order the triangles come
        // in.
        pass->setBlendMode(Primitives::BlendMode::Disabled);
        pass->setDepthTest(true);
        pass->setDepthWrite(true);
        visual->addMaterial(material);
        builders.push_back(builder);
        return object;
    }

    std::vector<Pixel> frame() {
        // Made on the first frame and reused, so a test may change the scene between two calls and
        // see the change in the next frame, as the turned o does.
        if (!flat) {
            flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
            capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
        }
        scene->updateCameraAndBackgroundTexture(picture, picture);
        Testing::renderCapturedFrame(*renderer, *capture, {SIDE, SIDE});
        auto* gl = dynamic_cast<Rendering::GLTexture*>(target->getRenderTarget()->getNativeTexture().get());
        // ASSERT_NE cannot be used in a function that returns a value. The failure is recorded
        // here, and a full-sized buffer of zeros keeps later lookups in range.
        EXPECT_NE(gl, nullptr);
        if (!gl)
            return std::vector<Pixel>(SIDE * SIDE);
        const auto bytes = readTextureRGBA(gl->getTextureID(), 0, 0, SIDE, SIDE);
        std::vector<Pixel> pixels(SIDE * SIDE);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return pixels;
    }

    // Output pixel of a world point in the camera's view (x and y in -1..1).
    static Pixel at(const std::vector<Pixel>& pixels, float x, float y) {
        // For example x = -0.6 gives 0.4 * 0.5 * 64 = 12.8, column 12. The edge value 1 gives 64
        // and is clamped to 63 below. Points must not lie left of or below the view, since a
        // negative result has no defined conversion to unsigned.
        const auto column = static_cast<unsigned>((x + 1.0f) * 0.5f * SIDE);
        const auto row = static_cast<unsigned>((y + 1.0f) * 0.5f * SIDE);
        return pixels.at(std::min(row, SIDE - 1) * SIDE + std::min(column, SIDE - 1));
    }

    // Glyph copies need their FreeType library until they go.
    TestFace face{DEJAVU_SANS, true};
    std::unique_ptr<Scene> scene;
    Rendering::ForwardRenderer* renderer = nullptr;
    std::shared_ptr<BV::TextureWithTransform> picture;
    std::shared_ptr<Resources::RenderTargetProvider> target;
    std::shared_ptr<Components::Camera> camera;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
    std::vector<std::shared_ptr<Primitives::ExtrudedMeshBuilder>> builders;
};

}  // namespace

TEST_F(GlyphRenderTest, AnExtrudedOIsLitOnItsCapEmptyInItsHoleAndWalledAtAnAngle) {
    auto o = face.glyph('o');
    auto object = show(*o, 0.0f);
    const auto front = frame();
    // Seen from the front: the ring lit by the light behind the camera, the hole showing
    // the background, nothing of the walls.
    const Pixel ring = at(front, -0.6f, 0.0f);
    EXPECT_GT(ring[0], 240);
    EXPECT_GT(ring[1], 240);
    EXPECT_EQ(at(front, 0.0f, 0.0f), BACKGROUND);
    EXPECT_EQ(at(front, -0.95f, 0.95f), BACKGROUND);

    // Turned by 60 degrees the cap gets half the light and the walls that now face the
    // light get nearly all of it.
    object->getTransform()->setLocalRotation(glm::angleAxis(glm::radians(60.0f), glm::vec3(0, 1, 0)));
    const auto turned = frame();
    // The cap gets cos 60 of the light, about 127 of 255, inside the window 111 to 145; a wall at
    // right angles to it gets sin 60, about 220, above 215. Equal red and blue rule out the
    // background.
    int brightWalls = 0, halfLitCap = 0;
    for (const Pixel& p : turned) {
        if (p[2] == p[0] && p[0] > 215)
            ++brightWalls;
        if (p[2] == p[0] && p[0] > 110 && p[0] < 146)
            ++halfLitCap;
    }
    EXPECT_GT(brightWalls, 20);
    EXPECT_GT(halfLitCap, 20);
    // A turn about y leaves heights alone, so 0.9 stays above the glyph, which ends at 0.8 or
    // lower.
    EXPECT_EQ(at(turned, 0.0f, 0.9f), BACKGROUND);
}

TEST_F(GlyphRenderTest, AnAccentedLetterBuildsAndDrawsItsAccentAboveIt) {
    auto e = face.glyph(U'\u00e9', "\xc3\xa9");
    show(*e, 0.0f);
    const auto& mesh = *builders.back()->getDynamicMesh();
    EXPECT_GT(mesh.getVerticesCount(), 100u);
    const auto pixels = frame();
    // The accent sits in the top part of the glyph's box, the e's bowl in the bottom part.
    int top = 0, bottom = 0;
    // Row 0 is the bottom of the view, so rows 49 to 63 count as top, from about y = 0.53 upwards.
    for (unsigned row = 0; row < SIDE; ++row)
        for (unsigned column = 0; column < SIDE; ++column)
            if (pixels[row * SIDE + column][0] > 200)
                ++(row > SIDE * 3 / 4 ? top : bottom);
    EXPECT_GT(top, 10);
    EXPECT_GT(bottom, 100);
}

TEST_F(GlyphRenderTest, ARotatedAtlasRegionOfABitmapGlyphReadsBackUpright) {
    Infrastructure::TexturePacker packer({64, 64}, BV::Graphics::INativeTexture::Format::RGBA8, 0, false);
    ASSERT_NE(packer.getAtlasTexture(), nullptr);
    // The empty weak_ptr leaves the region with no packer behind it. Its rectangle is 10 wide and
    // 20 high in the atlas, and the last argument marks it as rotated, so the image reads back as
    // 20 by 10.
    auto region = std::make_shared<Infrastructure::TexturePacker::PackedTextureRef>(
        std::weak_ptr<Infrastructure::TexturePacker>(), packer.getAtlasTexture(), BV::Rect<int>{4, 8, 10, 20}, true);
    Primitives::BitmapGlyph glyph(scene.get(), "x", 1, region, {0.0f, 0.0f}, 10, 2);
    const auto image = glyph.readPixels();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 20);
    EXPECT_EQ(image->height, 10);
    // The glyph shares this region object, so the change takes effect at the next read.
    region->rotated = false;
    const auto upright = glyph.readPixels();
    ASSERT_NE(upright, nullptr);
    EXPECT_EQ(upright->width, 10);
    EXPECT_EQ(upright->height, 20);
}

TEST_F(GlyphRenderTest, ABitmapGlyphMeshesItsUprightRegionAndNothingWithoutItsAtlas) {
    auto packer = std::make_unique<Infrastructure::TexturePacker>(
        glm::uvec2{64, 64}, BV::Graphics::INativeTexture::Format::RGBA8, 0, false);
    ASSERT_NE(packer->getAtlasTexture(), nullptr);
    auto region = std::make_shared<Infrastructure::TexturePacker::PackedTextureRef>(
        std::weak_ptr<Infrastructure::TexturePacker>(), packer->getAtlasTexture(), BV::Rect<int>{4, 8, 10, 20}, true);
    Primitives::BitmapGlyph glyph(scene.get(), "x", 1, region, {0.0f, 0.0f}, 10, 2);
    const auto rotated = glyph.getMeshBuilder();
    ASSERT_NE(rotated, nullptr);
    EXPECT_TRUE(rotated->isOfType("TextureMeshBuilder"));
    EXPECT_EQ(rotated->getParameters().textureSize, glm::dvec2(20.0, 10.0));
    region->rotated = false;
    const auto upright = glyph.getMeshBuilder();
    ASSERT_NE(upright, nullptr);
    // Comparing addresses is meaningful because the first builder is still held, so its memory
    // cannot be reused. A changed region must not be served from the old builder.
    EXPECT_NE(upright, rotated);
    EXPECT_EQ(upright->getParameters().textureSize, glm::dvec2(10.0, 20.0));

    packer.reset();
    // The region does not keep the atlas alive, so once the packer is gone there is no picture to
    // trace and the result is null.
    EXPECT_EQ(glyph.getMeshBuilder(), nullptr);
}
