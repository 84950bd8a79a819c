// glTF images of one to four channels are decoded by the engine, flipped for OpenGL and
// uploaded as textures of their size and component count (grey, RGB, RGBA; grey with
// alpha as RGBA), named by URI or image name; base-colour slots take them with their
// samplers and texture-coordinate defines.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Image/IO/tests/support/ImageFixtures.h"
#include "Src/Infrastructure/glTF/GltfImporter.h"
#include "Src/Infrastructure/glTF/tests/support/GltfTestWriter.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

namespace {

using namespace BV::Diorel;
using namespace BV::Infrastructure::glTF;

// Adds nothing to the base fixture, which supplies the GL context and the render object used
// below.
class TextureImportRender : public BV::Testing::GLBackendTest {};

TEST_F(TextureImportRender, ImagesBecomeFlippedTexturesOfTheirComponentCount) {
    auto scene = BV::Diorel::Testing::makeScene();
    QuorTesting::TempFolder folder;
    BV::Infrastructure::glTF::Testing::GltfBuilder b;
    // Indexed by channel count, so entry 0 is only filler. It has to agree with the table in
    // GltfBuilder::addPngImage, because the expected samples below are computed from a spec built
    // with this one.
    static constexpr int COLOR_TYPES[] = {0, 0, 4, 2, 6};
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.addVec3(BV::Infrastructure::glTF::Testing::triangleCorners());
    std::vector<int> materials;
    // Each round adds one image, texture, material, mesh and node, so all their indices run from 0
    // to 3 and channel count n belongs to index n - 1.
    for (int components = 1; components <= 4; ++components) {
        const int image = b.addPngImage(2, 3, components, "image" + std::to_string(components));
        tinygltf::Material material;
        material.name = "m" + std::to_string(components);
        // No sampler is given, so the Trilinear check below covers the importer's default.
        material.pbrMetallicRoughness.baseColorTexture.index = b.addTexture(image, -1);
        // Only the two-channel material uses texture-coordinate set 1, which shows that the define
        // follows the file and is not a constant.
        material.pbrMetallicRoughness.baseColorTexture.texCoord = components == 2 ? 1 : 0;
        b.model.materials.push_back(material);
        // The primitive is reused with only its material changed. addMesh copies it, so the four
        // meshes share one position accessor.
        p.material = components - 1;
        b.addNode("n" + std::to_string(components), b.addMesh(p));
    }
    b.addScene({0, 1, 2, 3});
    const std::string path = folder.file("textured.gltf");
    ASSERT_TRUE(b.writeGltf(path));
    auto base = Primitives::Material::makeSinglePass(scene.get(), "base", "pass", "Shaders/base.glsl", false);
    GltfImporter importer(scene.get());
    const auto result = importer.importFromFile(path, base, {});
    // Fatal on purpose, since the loop below indexes four materials without a further check.
    ASSERT_EQ(result.materials.size(), 4u);

    for (int components = 1; components <= 4; ++components) {
        const auto& material = result.materials[static_cast<std::size_t>(components - 1)].second;
        const Primitives::Pass& pass = *material->getPasses()[0];
        // The define's name and value form one key, so a wrong set number gives a count of 0.
        EXPECT_EQ(pass.getDefines().count(BV::PooledString(components == 2 ? "baseTexUV 1" : "baseTexUV 0")), 1u);
        EXPECT_EQ(pass.getDefines().count(BV::PooledString("ENABLE_BASE_TEX")), 1u);
        const auto& parameter = pass.getTextures().at(BV::PooledString("baseTex"));
        EXPECT_EQ(parameter->sampler.filteringMode, Primitives::FilteringMode::Trilinear);
        ASSERT_TRUE(parameter->texture);
        EXPECT_EQ(parameter->texture->getName(), "image" + std::to_string(components));
        auto acquired = parameter->texture->getProvider()->acquire(Resources::NoArgs(), true);
        ASSERT_TRUE(acquired.resource);
        auto* gl = dynamic_cast<Rendering::GLTexture*>(acquired.resource);
        ASSERT_NE(gl, nullptr);
        EXPECT_EQ(gl->getWidth(), 2u);
        EXPECT_EQ(gl->getHeight(), 3u);
        // Also indexed by channel count. Entry 2 is GL_RGBA8 because grey with alpha is expected
        // to be widened to four channels.
        static constexpr GLint INTERNAL_FORMATS[] = {0, GL_LUMINANCE, GL_RGBA8, GL_RGB8, GL_RGBA8};
        // The read-back asks for RGBA whatever the internal format, so 2 by 3 texels take 24
        // bytes. A row of 8 bytes fits GL's default pack alignment of 4 without padding.
        std::vector<std::uint8_t> bytes(2 * 3 * 4);
        GLint internalFormat = 0;
        glBindTexture(GL_TEXTURE_2D, gl->getTextureID());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // The raw GL calls above changed the texture binding behind the renderer's back, so its
        // cached state must be dropped.
        render->resetStateCache();
        EXPECT_EQ(internalFormat, INTERNAL_FORMATS[components]) << components;
        // Texture row 0 is the picture's last row; alpha is opaque unless the picture has
        // one. A luminance texture reads back into red alone (sampled, it is grey on RGB).
        const auto spec = BV::ImageIO::Testing::pngSpec(2, 3, COLOR_TYPES[components], 8);
        // Only the first 8 bytes, texture row 0, are compared. They must match picture row 2, the
        // last of three; without the flip they would hold picture row 0.
        for (int x = 0; x < 2; ++x) {
            const uint8_t* texel = bytes.data() + 4 * x;
            const int grey = BV::ImageIO::Testing::pngSample(spec, x, 2, 0);
            EXPECT_EQ(texel[0], grey) << components;
            // Widened grey with alpha repeats the grey in green, while a luminance texture reads
            // back 0 there.
            const int green = components >= 3   ? BV::ImageIO::Testing::pngSample(spec, x, 2, 1)
                              : components == 2 ? grey
                                                : 0;
            EXPECT_EQ(texel[1], green) << components;
            // Alpha is sample 1 in a grey-alpha pixel and sample 3 in an RGBA pixel; the other two
            // kinds read back as 255.
            const int alpha = components == 2   ? BV::ImageIO::Testing::pngSample(spec, x, 2, 1)
                              : components == 4 ? BV::ImageIO::Testing::pngSample(spec, x, 2, 3)
                                                : 255;
            EXPECT_EQ(texel[3], alpha) << components;
        }
    }

    // Bytes that are no picture fail the parse with the image's name.
    BV::Infrastructure::glTF::Testing::GltfBuilder broken;
    // Declared as image/png below, but the bytes do not start with the PNG signature.
    const std::vector<uint8_t> junk{1, 2, 3, 4, 5, 6, 7, 8};
    tinygltf::Image image;
    image.name = "junk";
    image.mimeType = "image/png";
    image.bufferView = broken.addView(junk.data(), junk.size());
    // No texture or material refers to this image, so the failure must come from decoding the
    // image itself.
    broken.model.images.push_back(image);
    broken.addScene({broken.addNode("n")});
    ASSERT_TRUE(broken.writeGltf(folder.file("junk.gltf")));
    // Created after the successful import, so it counts only messages of the failing one.
    BV::Testing::LogCapture log;
    // The same importer is used again; a failed import shows as a result with a null root.
    EXPECT_FALSE(importer.importFromFile(folder.file("junk.gltf"), base, {}).root);
    EXPECT_EQ(log.count("Invalid image data for image[0] name = \"junk\" in glTF loader!"), 1u);
}

}  // namespace
