// The back end's own GL textures travel in the engine's textures with transform: named,
// drawn upright and handed out as they are when they are upright engine textures.

#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Infrastructure/TexturePool.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"

#include <glm/mat3x3.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using BV::TextureWithTransform;
using BV::Diorel::Rendering::GLTexture;
using BV::Diorel::Rendering::TextureCreationDescriptor;
using Format = BV::Graphics::INativeTexture::Format;
using Bytes = std::vector<std::uint8_t>;

// Two RGBA texels in one row. The colours differ, so a horizontal mirror shows up as swapped
// texels, while a vertical flip would go unnoticed.
const Bytes RED_GREEN = {255, 0, 0, 255, 0, 255, 0, 255};
const Bytes GREEN_RED = {0, 255, 0, 255, 255, 0, 0, 255};

class BackEndTextureWithTransform : public BV::Testing::GLBackendTest {
protected:
    // A 2 x 1 texture of the back end (not over an engine texture): red, then green.
    std::shared_ptr<BV::Graphics::INativeTexture> backEndTexture() {
        TextureCreationDescriptor descriptor;
        descriptor.width = 2;
        descriptor.height = 1;
        descriptor.format = Format::RGBA8;
        // Points into a namespace-scope vector, so the texels are still there when create() runs.
        descriptor.data = RED_GREEN.data();
        // The raw pointer from create() passes into shared ownership here; a null result is left
        // for the test's ASSERT_TRUE to catch.
        return std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(descriptor));
    }
    // Maps u to 1 - u and leaves v alone: the texel centre 0.25 goes to 0.75 and 0.75 to 0.25,
    // which swaps the two texels. Indices are column first, so m[2][0] is the x translation that
    // brings the negated u back into 0..1.
    static glm::mat3 mirror() {
        glm::mat3 m(1.0f);
        m[0][0] = -1.0f;
        m[2][0] = 1.0f;  // the drawer's translation column
        return m;
    }
};

TEST_F(BackEndTextureWithTransform, ItsTexturesAreNamedAndDrawnThroughTheirTransform) {
    const auto native = backEndTexture();
    ASSERT_TRUE(native);
    // With no engine texture behind it, there is nothing to hand out directly, so the normalising
    // calls below have to draw.
    ASSERT_EQ(native->getEngineTexture(), nullptr);
    auto wrapped = std::make_shared<TextureWithTransform>(native, mirror());
    // The wrapper reports the native texture's own name even though its transform is not the
    // identity. The reference cast throws if the back end returned some other type.
    EXPECT_EQ(wrapped->getTextureID(), dynamic_cast<const GLTexture&>(*native).getTextureID());

    // Normalising bakes the transform into the pixels, hence the swapped colours on reading back.
    auto upright = TextureWithTransform::buildNormalizedSharedTexture(wrapped);
    ASSERT_TRUE(upright);
    EXPECT_EQ(readTextureRGBA(upright->getId(), 0, 0, 2, 1), GREEN_RED);

    auto normalised = TextureWithTransform::buildNormalizedTexture(wrapped);
    // A new object is expected because the transform is not upright; getting the wrapper itself
    // back would mean that the mirror was ignored.
    ASSERT_NE(normalised, wrapped);
    EXPECT_EQ(readTextureRGBA(normalised->getTextureID(), 0, 0, 2, 1), GREEN_RED);

    // Drawn as it is into another texture, taking over its transform.
    auto target = std::make_shared<TextureWithTransform>(2u, 1u, Format::RGBA8);
    // Here the pixels keep their stored order and the mirror travels beside them, so the target
    // still stands for the same mirrored picture.
    target->copyFrom(wrapped, false);
    EXPECT_EQ(readTextureRGBA(target->getTextureID(), 0, 0, 2, 1), RED_GREEN);
    // Exact float comparison works because the matrix is copied, not recomputed.
    EXPECT_EQ(target->transform, mirror());
}

TEST_F(BackEndTextureWithTransform, AnUprightWrapperOfAnEngineTextureHandsOutThatTexture) {
    auto engine =
        std::make_shared<BV::TextureOpenGL>(2, 1, 0, BV::ColorSpace::RGBA, BV::OpenGL::TextureDataType::UnsignedByte);
    engine->loadData(RED_GREEN.data());
    std::shared_ptr<BV::Graphics::INativeTexture> native(resolver->createPlatformTexture(engine, Format::RGBA8));
    auto wrapped = std::make_shared<TextureWithTransform>(native, glm::mat3(1.0f));
    // Compares pointers, not pixels: an identity transform over an engine texture must cost no
    // copy.
    EXPECT_EQ(TextureWithTransform::buildNormalizedSharedTexture(wrapped), engine);
    EXPECT_EQ(wrapped->getTextureID(), engine->getId());

    // Changing the transform on the same wrapper must take effect at the next call, so an earlier
    // upright answer may not be reused.
    wrapped->transform = mirror();
    auto upright = TextureWithTransform::buildNormalizedSharedTexture(wrapped);
    ASSERT_NE(upright, engine);
    EXPECT_EQ(readTextureRGBA(upright->getId(), 0, 0, 2, 1), GREEN_RED);
}

// With the back end installed, sized textures come from the framework's texture pool and
// wrappers of engine textures from its resolver; formats the pool's shared textures cannot
// hold for a colour draw stay the engine's own.
TEST_F(BackEndTextureWithTransform, TheFrameworksPoolAndResolverServeOnceTheBackEndIsInstalled) {
    // Has to come before the first sized texture below, which is expected to come from the pool.
    BV::Diorel::Rendering::OpenGL::GLResolver::registerBackEnd();
    auto& pool = BV::Diorel::DiorelContext::current()->getGLSharedResources().texturePool();
    // A raw pointer on purpose of ownership: a shared_ptr here would keep the texture in use after
    // the block ends.
    const BV::Graphics::INativeTexture* first = nullptr;
    {
        TextureWithTransform sized(4u, 2u, Format::RGBA8);
        ASSERT_NE(dynamic_cast<const GLTexture*>(sized.texture.get()), nullptr);
        EXPECT_EQ(sized.texture->getWidth(), 4u);
        EXPECT_EQ(sized.texture->getHeight(), 2u);
        EXPECT_EQ(sized.texture->getFormat(), Format::RGBA8);
        EXPECT_TRUE(TextureWithTransform::isIdentity(sized.transform));
        EXPECT_NE(sized.getTextureID(), 0u);
        first = sized.texture.get();
    }
    // Read after the block has released its texture, so the later check is relative and does not
    // depend on what else the pool holds.
    const std::size_t free = pool.freeCount();
    // Also keeps the unsigned free - 1 below from wrapping around at 0.
    ASSERT_GE(free, 1u);
    TextureWithTransform again(4u, 2u, Format::RGBA8);
    // Only the address is compared; first is not dereferenced after the block.
    EXPECT_EQ(again.texture.get(), first) << "released under an equal key, reused";
    EXPECT_EQ(pool.freeCount(), free - 1);

    // R32F is not a format the pool serves, so the pointer cast yields null, yet the requested
    // format is still honoured.
    TextureWithTransform depth(4u, 2u, Format::R32F);
    EXPECT_EQ(dynamic_cast<const GLTexture*>(depth.texture.get()), nullptr);
    EXPECT_EQ(depth.texture->getFormat(), Format::R32F);

    auto engine =
        std::make_shared<BV::TextureOpenGL>(2, 1, 0, BV::ColorSpace::RGBA, BV::OpenGL::TextureDataType::UnsignedByte);
    engine->loadData(RED_GREEN.data());
    // No format is passed here; the checks below expect RGBA8 to follow from the engine texture,
    // and the same GL name to show that it was wrapped rather than copied.
    auto wrapped = std::make_shared<TextureWithTransform>(engine);
    ASSERT_NE(dynamic_cast<const GLTexture*>(wrapped->texture.get()), nullptr);
    EXPECT_EQ(wrapped->texture->getEngineTexture(), engine);
    EXPECT_EQ(wrapped->texture->getFormat(), Format::RGBA8);
    EXPECT_EQ(wrapped->getTextureID(), engine->getId());

    // Taken while the transform is still the identity, so the copy keeps the red, green order; the
    // mirror set afterwards affects only the normalised texture.
    auto copied = TextureWithTransform::copy(wrapped);
    ASSERT_NE(dynamic_cast<const GLTexture*>(copied->texture.get()), nullptr);
    EXPECT_EQ(readTextureRGBA(copied->getTextureID(), 0, 0, 2, 1), RED_GREEN);
    wrapped->transform = mirror();
    auto normalised = TextureWithTransform::buildNormalizedTexture(wrapped);
    EXPECT_EQ(readTextureRGBA(normalised->getTextureID(), 0, 0, 2, 1), GREEN_RED);
}

}  // namespace
