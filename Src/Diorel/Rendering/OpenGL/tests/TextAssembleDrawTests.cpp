// Atlas regions, one of them stored turned, copied into a 64 x 32 target by the text
// assembling helper and its core shader.

#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Text/Rendering/TextAssemblingHelper.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using Format = BV::Graphics::INativeTexture::Format;
using Pixel = std::array<std::uint8_t, 4>;

class TextAssembleDrawTest : public BV::Testing::GLBackendTest {
protected:
    // Null pixels leave the texture without initial contents, which suits the render target
    // because it is cleared before the draw. The shared pointer takes ownership of what
    // GLTexture::create() returns.
    std::shared_ptr<BV::Graphics::INativeTexture> texture(std::uint32_t width, std::uint32_t height,
                                                          const std::vector<Pixel>* pixels = nullptr) {
        TextureCreationDescriptor d;
        d.width = width;
        d.height = height;
        d.format = Format::RGBA8;
        d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
        d.hints = TextureCreationHints::RenderTarget;
        d.data = pixels ? pixels->data() : nullptr;
        return std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d));
    }
};

TEST_F(TextAssembleDrawTest, RegionsLandInTheirRectanglesWithTheirColours) {
    // A 4 x 2 atlas, bottom row first: red, green, blue, white; then black, yellow, cyan, magenta.
    const Pixel R{255, 0, 0, 255}, G{0, 255, 0, 255}, B{0, 0, 255, 255}, W{255, 255, 255, 255};
    const Pixel K{0, 0, 0, 255}, Y{255, 255, 0, 255}, C{0, 255, 255, 255}, M{255, 0, 255, 255};
    // Texel (x, y) is at index y * 4 + x: (1, 1) is index 5, yellow, and the column x = 2 holds
    // blue at index 2 and cyan at index 6.
    const std::vector<Pixel> atlas{R, G, B, W, K, Y, C, M};
    auto source = texture(4, 2, &atlas);
    auto target = texture(64, 32);
    GLES20ForwardRenderer renderer;
    RenderTargetDescriptor d;
    d.colorAttachments[0] = {target, 0};
    d.colorAttachmentCount = 1;
    d.colorLoadAction = LoadAction::Clear;
    // Transparent black, so that a pixel no quad covers differs from the atlas's black texel,
    // whose alpha is 255.
    d.clearColors[0] = glm::vec4(0.0f);
    renderer.beginRenderTarget(d);
    renderer.setViewport({0, 0, 64, 32});

    TextAssemblingHelper helper;
    // Set before findOrAddMaterialPasses() below, which is handed the material as it then stands.
    helper.getMaterial()->getPasses().front()->setDefines({BV::PooledString("RGBA"), BV::PooledString("COLOR_SOURCE")});
    helper.setSourceAndTargetSize({4, 2}, {64, 32});
    helper.setAtlas(source);
    using Rotation = BV::RectTransform::Rotation;
    helper.addGlyph({0, 0, 16, 16}, Rotation::None, {0, 0, 1, 1});          // red texel
    helper.addGlyph({16, 0, 16, 16}, Rotation::None, {1, 1, 1, 1});         // yellow texel
    // The region is 1 wide and 2 tall, its rectangle 32 wide and 16 tall. The turn lays the
    // region's height along x, so blue fills x 32 to 47 and cyan 48 to 63; the probes at x 36 and
    // 60 fall well inside each half.
    helper.addGlyph({32, 0, 32, 16}, Rotation::QuarterTurn, {2, 0, 1, 2});  // blue over cyan, turned
    const FlatPassId pass = renderer.getFlatContent().findOrAddMaterialPasses(*helper.getMaterial());
    FlatPass& flat = renderer.getFlatContent().getWritablePass(pass);
    // Nearest sampling gives each pixel of a quad one texel's exact colour. Linear filtering would
    // mix in neighbouring atlas texels, and the exact comparisons below would fail.
    flat.setTexture(BV::PooledString("inputTexture"), helper.getAtlasTexture()->getProvider().get(),
                    BV::Diorel::Primitives::Sampler::NearestClamp());
    flat.setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1.0f));
    helper.draw(&renderer);

    std::vector<Pixel> out(64 * 32);
    // Read before endRenderTarget(), while the target is still bound. Rows come bottom first, and
    // a row of 64 * 4 = 256 bytes needs no alignment padding.
    glReadPixels(0, 0, 64, 32, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    const auto at = [&](int x, int y) { return out[static_cast<std::size_t>(y) * 64 + x]; };
    EXPECT_EQ(at(8, 8), R);
    EXPECT_EQ(at(24, 8), Y);
    // The turned region's rows run along the rectangle's vertical edges.
    EXPECT_EQ(at(36, 8), B);
    EXPECT_EQ(at(60, 8), C);
    EXPECT_EQ(at(8, 24), (Pixel{0, 0, 0, 0})) << "nothing above the quads";
    renderer.endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
