/*
 * Checks the sizes and mip levels of render targets, the enumerations that scripts see, and the
 * textures a target makes on a GL back end. The texture tests set a size or a sample count, ask
 * for a texture and compare it with the one from an earlier request, which shows whether it was
 * kept or made again. The provider test then covers the layer above: sizes are checked against the
 * back end's limit before they reach the render target. Refused values must leave the earlier
 * state in place.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using BV::Size;
using BV::Diorel::Resources::RenderTargetProvider;
using Format = BV::Graphics::INativeTexture::Format;

// Collects the size of each level, so that one comparison covers both the count and the sizes. The
// loop stops at the level count because asking for a level past the last one throws.
std::vector<Size<unsigned>> levelsOf(const ForwardRendererRenderTarget& target) {
    std::vector<Size<unsigned>> levels;
    for (unsigned l = 0; l < target.getLevelCount(); ++l)
        levels.push_back(target.getResolution(l));
    return levels;
}

TEST(RenderTargetLevels, MipChainsHalveToOneAndRepeatsKeepTheTextures) {
    ForwardRendererRenderTarget target(nullptr);
    // A target without a size still has one level, of 0 by 0, so level 0 can be read at once.
    EXPECT_EQ(levelsOf(target), (std::vector<Size<unsigned>>{{0, 0}}));
    EXPECT_THROW(target.getResolution(1), BV::Exception);
    target.setResolution({5, 3}, true);
    // Each side is halved, rounded down and held at 1 or more: 5 gives 2, then 1; 3 gives 1 and
    // stays there. The chain ends when both sides are 1.
    EXPECT_EQ(levelsOf(target), (std::vector<Size<unsigned>>{{5, 3}, {2, 1}, {1, 1}}));
    target.setResolution({4, 1}, true);
    EXPECT_EQ(levelsOf(target), (std::vector<Size<unsigned>>{{4, 1}, {2, 1}, {1, 1}}));
    // The size is the same and only the mipmap choice differs, so a shortcut for equal sizes has
    // to compare both.
    target.setResolution({4, 1}, false);
    EXPECT_EQ(levelsOf(target), (std::vector<Size<unsigned>>{{4, 1}}));
    EXPECT_THROW(target.setTextureFormat(static_cast<Format>(4)), BV::Exception);
    EXPECT_EQ(target.getTextureFormat(), Format::RGBA8);
    // Setting sizes makes no textures: both places in the list are still null.
    EXPECT_EQ(target.getUnderlyingResources(), (std::vector<BV::Common::Resources::IResource*>{nullptr, nullptr}));
}

// Scripts list each enumeration's members in its table's order; a public lens sees the format
// object without members.
TEST(RenderTargetProviderScript, EnumerationsListTheirMembersInTableOrder) {
    // Gives "name=value" pairs joined by commas. Object.keys follows insertion order for names
    // that are not integers, so the text shows the table's order too.
    const auto members = [](BV::Diorel::Scene& scene, const std::string& object) {
        return BV::Diorel::Testing::evalScript(
            scene, "Object.keys(" + object + ").map(function (k) { return k + '=' + " + object + "[k]; }).join()");
    };
    auto lens = BV::Diorel::Testing::makeScene(25);
    EXPECT_EQ(members(*lens, "TextureFormat"),
              "R8G8B8A8_UNORM=3,R16G16B16A16_UINT=16,R32G32B32A32_UINT=17,R16G16B16A16_INT=18,R32G32B32A32_INT=19,"
              "R10G10B10A2_UINT=20,R10G10B10A2_UNORM=21");
    EXPECT_EQ(members(*lens, "RenderTargetProvider.DepthBufferUsage"), "Auto=0,ForceOff=1,ForceOn=2");
    EXPECT_EQ(members(*lens, "RenderTargetProvider.MSAAStrategy"), "Default=0,OnlyWhenRequired=1");
    // The two providers' output resolutions share a name, not their values.
    EXPECT_EQ(members(*lens, "RenderTargetProvider.OutputResolution"), "Camera=0,Custom=1,Screen=2");
    // The number 0 is Custom here but Camera in the other provider, so values cannot be passed
    // between the two.
    EXPECT_EQ(members(*lens, "DepthStencilRenderTargetProvider.OutputResolution"), "Custom=0,Camera=1");
    auto publicLens = BV::Diorel::Testing::makeScene(100);
    // An object without keys joins to an empty text; a missing object would raise a script error
    // instead.
    EXPECT_EQ(members(*publicLens, "TextureFormat"), "");
}

class RenderTargetGLTest : public BV::Testing::GLBackendTest {};

TEST_F(RenderTargetGLTest, TexturesAreMadeOnFirstNeedAndKeptUntilTheSizeChanges) {
    ForwardRendererRenderTarget target(nullptr);
    target.setResolution({1, 1}, true);
    const auto first = target.getOrCreateResolvedTarget();
    ASSERT_TRUE(first);
    // One level never counts as mipmapped, yet the same request keeps the texture.
    target.setResolution({1, 1}, true);
    EXPECT_EQ(target.getOrCreateResolvedTarget(), first);
    target.setResolution({8, 4}, false);
    // The new size drops the old texture, and the next request makes another.
    EXPECT_NE(target.getOrCreateResolvedTarget(), first);
    EXPECT_EQ(target.getOrCreateResolvedTarget()->getWidth(), 8u);

    target.samples = 4;
    target.msaaEnabled = true;
    const auto msaa = target.getMsaaTarget(0);
    EXPECT_EQ(target.getMsaaTarget(0), msaa);
    // The sample count is a plain field, so the change is noticed only when the multisampled
    // texture is next requested.
    target.samples = 2;
    EXPECT_NE(target.getMsaaTarget(0), msaa);
    const auto depth = target.getAuxNonMsaaDepthStencilTarget(0);
    target.samples = 4;
    // This depth texture is not multisampled, so going from 2 to 4 samples must not replace it.
    EXPECT_EQ(target.getAuxNonMsaaDepthStencilTarget(0), depth);
    target.msaaEnabled = false;
    // With multisampling off the count reads 1, although the field still holds 4.
    EXPECT_EQ(target.getSamples(), 1u);
    EXPECT_THROW(target.getMsaaTarget(1), BV::Exception);
}

TEST_F(RenderTargetGLTest, AnOutputTargetStandsInForThePresentedTexture) {
    ForwardRendererRenderTarget target(nullptr);
    target.setResolution({4, 4}, false);
    auto output = target.getNonMsaaTarget();  // any texture of the back end
    ForwardRendererRenderTarget screen(nullptr);
    screen.setResolution({4, 4}, false);
    screen.setOutputTarget(output);
    EXPECT_EQ(screen.getNativeTexture(), output);
    // A new size leaves the output target in place, even though it is 4 by 4 and the target is now
    // 8 by 8. The target's own texture stays a separate one.
    screen.setResolution({8, 8}, false);
    EXPECT_EQ(screen.getNativeTexture(), output);
    EXPECT_NE(screen.getNonMsaaTarget(), output);
    ForwardRendererRenderTarget depth(nullptr);
    depth.setTextureFormat(Format::Depth24Stencil8);
    EXPECT_THROW(depth.setOutputTarget(output), BV::Exception);
}

TEST_F(RenderTargetGLTest, ProviderSizesAreCheckedAgainstTheBackEnd) {
    // The provider gets a raw pointer, so the scene is declared first and destroyed last.
    auto scene = BV::Diorel::Testing::makeScene();
    RenderTargetProvider provider(scene.get());
    // A scene of this engine's version starts without multisampling, cleared from the background.
    EXPECT_FALSE(provider.useMSAA());
    EXPECT_EQ(provider.getClearColorOption(), RenderTargetProvider::ClearColorOption::Background);
    provider.setResolution({0, 0});  // equal to the stored size: nothing to check
    const unsigned max = static_cast<unsigned>(resolver->getCaps().maxTextureSize);
    provider.setResolution({max, 1});
    EXPECT_EQ(BV_THROWN_MESSAGE(provider.setResolution({max + 1, 1})), "Wrong camera texture width.");
    EXPECT_EQ(BV_THROWN_MESSAGE(provider.setResolution({1, 0})), "Wrong camera texture height.");
    // Both refused sizes leave the last accepted one in place.
    EXPECT_EQ(provider.getResolution(), (Size<unsigned>{max, 1}));
    // Fractions are cut off, not rounded: 1.9 gives 1 and 2.7 gives 2.
    provider.setResolutionVec({1.9f, 2.7f});
    EXPECT_EQ(provider.getResolution(), (Size<unsigned>{1, 2}));
    EXPECT_EQ(BV_THROWN_MESSAGE(provider.setTextureFormat(static_cast<Format>(5))),
              "[RenderTargetProvider] setTextureFormat - not renderable format");
    EXPECT_EQ(provider.getLoadStatus(), BV::Diorel::Resources::LoadStatus::Idle);
    ASSERT_TRUE(provider.getRenderTarget());
    EXPECT_EQ(provider.getRenderTarget()->getResolution(0), (Size<unsigned>{1, 2}));
    // The value 5 lies outside the named members 0 to 2. The setter takes it, so the text needs a
    // fallback name.
    provider.setDepthBufferUsage(static_cast<RenderTargetProvider::DepthBufferUsage>(5));
    EXPECT_NE(provider.toString().find("Undefined DepthBufferUsage"), std::string::npos);
}

}  // namespace
