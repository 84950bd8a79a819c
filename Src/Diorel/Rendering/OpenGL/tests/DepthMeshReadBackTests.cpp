// The depth mesh builder's texture form on the GL back end: a packed depth texture read
// back through the scene's graphics becomes the grid of its samples.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "Src/Diorel/Primitives/DepthMeshBuilder.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

namespace {

using namespace BV::Diorel;

class DepthMeshReadBack : public BV::Testing::GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        if (IsSkipped())
            return;
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        scene = Testing::makeScene();
    }
    void TearDown() override {
        scene.reset();
        GLBackendTest::TearDown();
    }
    std::unique_ptr<Scene> scene;
};

TEST_F(DepthMeshReadBack, PackedTextureBecomesTheGridOfItsSamples) {
    // One base-255 digit per texel (d = first byte / 255): 0, 51, 102 and 204 in texture
    // order, alpha opaque so that the read-back draw keeps the bytes.
    const std::array<uint32_t, 4> texels = {0xFF000000u, 0xFF000033u, 0xFF000066u, 0xFF0000CCu};
    Rendering::TextureCreationDescriptor d;
    d.width = d.height = 2;
    d.data = texels.data();
    std::shared_ptr<BV::Graphics::INativeTexture> native(resolver->createPlatformTexture(d));
    auto texture = std::make_shared<Primitives::Texture>(scene.get(), native);

    // Near 1, far 3: distance 3 / (1 + 2d).
    auto mesh = Primitives::DepthMeshBuilder().build(texture, 1.0f, 3.0f, {1.0f, 1.0f})->getOrLoadMesh();
    ASSERT_EQ(mesh->getTotalVertexCount(), 4u);
    const auto positions = mesh->getVerticesForAttribute(Primitives::defaultPositionSemantic());
    // The read-back image has the texture's first row at the bottom: the mesh's top row
    // (its first two vertices) holds the texture's second row.
    const float samples[4] = {102.0f / 255.0f, 204.0f / 255.0f, 0.0f, 51.0f / 255.0f};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(positions[3 * i + 2], -3.0f / (1.0f + 2.0f * samples[i]), 1e-3f) << i;
    EXPECT_EQ(mesh->getIndices(), (std::vector<uint16_t>{0, 2, 1, 3, 1, 2}));
}

}  // namespace
