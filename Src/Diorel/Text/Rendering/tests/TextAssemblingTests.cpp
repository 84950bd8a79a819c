// Glyph quads from atlas regions: their corners, atlas coordinates and indices, and
// draws in batches that 16-bit indices can address.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Text/Rendering/TextAssemblingHelper.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"

namespace {

using namespace BV::Diorel::Rendering;
using BV::Rect;
using Rotation = BV::RectTransform::Rotation;

// Records the meshes it is asked to draw.
class RecordingRenderer : public ForwardRenderer {
public:
    // The counts are stored before the optional throw, so a failing draw is recorded too. A
    // provider of another type fails the assertion, which returns before anything is recorded.
    void render(BV::Diorel::Resources::RenderObjectProvider* provider, FlatPassId pass, const glm::mat4&) override {
        auto* meshes = dynamic_cast<BV::Diorel::Resources::MeshRenderObjectProvider*>(provider);
        ASSERT_NE(meshes, nullptr);
        // The mesh keeps its indices as raw bytes, and each 16-bit index takes two of them.
        indexCounts.push_back(meshes->getOrLoadMesh()->indices.size() / 2);
        passes.push_back(pass);
        if (fail)
            throw BV::Exception("draw failed");
    }
    // The overrides from here on return fixed values or do nothing; the tests look only at what
    // render records.
    std::int32_t getTextureOrigin() const override { return 1; }
    void blit(const std::shared_ptr<BV::Graphics::INativeTexture>&, std::uint32_t,
              const std::shared_ptr<BV::Graphics::INativeTexture>&, std::uint32_t) override {}
    int getMaxSamplesSupported() const override { return 1; }
    bool canGenerateMipmap(int, int, BV::Graphics::INativeTexture::Format) const override { return false; }
    void renderVisual(FlatVisualId, FlatPassId) override {}
    bool getAllowAntialiasing(const Chain&) const override { return false; }
    bool getAllowFXAA() const override { return false; }
    bool isHardwareSupported(BV::Diorel::Primitives::WrapMode, bool) const override { return true; }
    bool isShaderBound() const override { return false; }
    void drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor>) override {}

    std::vector<uint64_t> indexCounts;
    std::vector<FlatPassId> passes;
    bool fail = false;
};

// The size assertion returns early on a mismatch, so the loop cannot read past the shorter list.
// The index in the message tells which corner is off.
void expectNear(const std::vector<glm::vec2>& actual, const std::vector<glm::vec2>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-6f) << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-6f) << i;
    }
}

}  // namespace

TEST(TextAssemblingHelper, QuadCornersAreTruncatedSumsInClipSpace) {
    TextAssemblingHelper helper;
    helper.setSourceAndTargetSize({256, 128}, {100, 50});
    // The far edges 10.7 + 5.9 = 16.6 and 20.2 + 3.5 = 23.7 are cut to 16 and 23. Then x = 10 of
    // 100 gives 0.1 * 2 - 1 = -0.8, and y = 23 of 50 gives 0.46 * 2 - 1 = -0.08.
    helper.addGlyph({10.7f, 20.2f, 5.9f, 3.5f}, Rotation::None, {16, 32, 8, 4});
    // Corners (10, 23), (10, 20), (16, 20), (16, 23).
    expectNear(helper.positions(), {{-0.8f, -0.08f}, {-0.8f, -0.2f}, {-0.68f, -0.2f}, {-0.68f, -0.08f}});
    helper.addGlyph({-0.5f, 0.0f, 1.0f, 1.0f}, Rotation::None, {0, 0, 1, 1});
    // Position 5 is the second quad's left-bottom corner. The cast rounds towards zero; rounding
    // down would give pixel -1 and x = -1.02.
    EXPECT_FLOAT_EQ(helper.positions()[5].x, -1.0f) << "-0.5 truncates to 0";
    EXPECT_EQ(helper.transformPointToVert({0, 0}), glm::vec2(-1.0f));
    EXPECT_EQ(helper.transformPointToVert({100, 50}), glm::vec2(1.0f));
    EXPECT_EQ(helper.transformPointToUV({256, 128}), glm::vec2(1.0f));
}

// The region spans 16 to 24 of 256 and 32 to 36 of 128, hence 0.0625 to 0.09375 across and 0.25 to
// 0.28125 down the list of expected values. The quarter turn uses the same four points, moved on
// by one corner.
TEST(TextAssemblingHelper, AtlasCoordinatesFollowTheRegionsTurn) {
    struct Case {
        Rotation rotation;
        std::vector<glm::vec2> uvs;
    };
    for (const Case& c :
         {Case{Rotation::None, {{0.0625f, 0.25f}, {0.0625f, 0.28125f}, {0.09375f, 0.28125f}, {0.09375f, 0.25f}}},
          Case{Rotation::QuarterTurn, {{0.09375f, 0.25f}, {0.0625f, 0.25f}, {0.0625f, 0.28125f}, {0.09375f, 0.28125f}}},
          // Only a quarter turn is read as turned.
          Case{Rotation::HalfTurn, {{0.0625f, 0.25f}, {0.0625f, 0.28125f}, {0.09375f, 0.28125f}, {0.09375f, 0.25f}}},
          Case{Rotation::ThreeQuarterTurns,
               {{0.0625f, 0.25f}, {0.0625f, 0.28125f}, {0.09375f, 0.28125f}, {0.09375f, 0.25f}}}}) {
        // A new helper for each case keeps the coordinates of earlier cases out of the comparison.
        TextAssemblingHelper helper;
        helper.setSourceAndTargetSize({256, 128}, {100, 50});
        helper.addGlyph({0, 0, 4, 4}, c.rotation, {16, 32, 8, 4});
        expectNear(helper.uvs(), c.uvs);
    }
}

TEST(TextAssemblingHelper, IndicesCountFromEachDrawsFirstVertex) {
    TextAssemblingHelper helper;
    RecordingRenderer renderer;
    helper.setSourceAndTargetSize({16, 16}, {16, 16});
    helper.addGlyph({0, 0, 1, 1}, Rotation::None, {0, 0, 1, 1});
    helper.addGlyph({1, 0, 1, 1}, Rotation::None, {0, 0, 1, 1});
    // The second quad repeats the first one's pattern with 4 added, as each quad brings four
    // vertices.
    EXPECT_EQ(helper.indices(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    helper.draw(&renderer);
    // Both quads go out in a single call: 2 * 6 = 12 indices.
    ASSERT_EQ(renderer.indexCounts, std::vector<uint64_t>{12});
    EXPECT_TRUE(helper.positions().empty() && helper.uvs().empty() && helper.indices().empty());
    helper.addGlyph({0, 0, 1, 1}, Rotation::None, {0, 0, 1, 1});
    EXPECT_EQ(helper.indices().front(), 0) << "the next quad starts again at 0";

    TextAssemblingHelper idle;
    idle.draw(&renderer);
    // The renderer is shared with the first helper, so the count of 1 is that helper's earlier
    // draw.
    EXPECT_EQ(renderer.indexCounts.size(), 1u) << "no quads, no draw";
}

TEST(TextAssemblingHelper, ManyQuadsDrawInBatchesAndAFailedDrawDropsItsQuads) {
    TextAssemblingHelper helper;
    RecordingRenderer renderer;
    helper.setSourceAndTargetSize({16, 16}, {16, 16});
    // One quad more than a batch holds, the smallest number that forces a second draw.
    for (int i = 0; i < 16385; ++i)
        helper.addGlyph({0, 0, 1, 1}, Rotation::None, {0, 0, 1, 1});
    // The 16,385th quad starts a batch of its own, from index 0.
    EXPECT_EQ(helper.indices()[16384 * 6], 0);
    // The index just before the restart is the last corner of quad 16,384: base 65532 plus 3.
    EXPECT_EQ(helper.indices()[16384 * 6 - 1], 65535);
    helper.draw(&renderer);
    EXPECT_EQ(renderer.indexCounts, (std::vector<uint64_t>{16384 * 6, 6}));
    // Both batches look up the passes of the same material, so they must get the same pass id.
    EXPECT_EQ(renderer.passes[0], renderer.passes[1]);

    // The renderer now throws from inside draw, so the lists can only be emptied by the guard's
    // destructor during unwinding.
    renderer.fail = true;
    helper.addGlyph({0, 0, 1, 1}, Rotation::None, {0, 0, 1, 1});
    EXPECT_THROW(helper.draw(&renderer), BV::Exception);
    EXPECT_TRUE(helper.positions().empty()) << "not drawn again with the next pass";
}

// Null textures are enough here, because the test compares the identity of the texture object and
// not its contents.
TEST(TextAssemblingHelper, ASecondAtlasRepointsTheSameTexture) {
    TextAssemblingHelper helper;
    helper.setAtlas(nullptr);
    const auto texture = helper.getAtlasTexture();
    ASSERT_NE(texture, nullptr);
    // The provider's type matters: setAtlas can pass on a later atlas only if it finds a proxy
    // here.
    EXPECT_NE(dynamic_cast<BV::Diorel::Resources::ProxyTextureProvider*>(texture->getProvider().get()), nullptr);
    helper.setAtlas(nullptr);
    EXPECT_EQ(helper.getAtlasTexture(), texture);
    const auto& pass = *helper.getMaterial()->getPasses().front();
    EXPECT_TRUE(pass.isTwosided());
    EXPECT_FALSE(pass.usesDepthTest());
}
