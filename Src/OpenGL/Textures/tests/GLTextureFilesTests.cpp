// Only the library's public header: other libraries load file textures through it.
#include "Src/OpenGL/Textures/GLTextureFiles.h"

#include "Src/Common/Geometry/Glh.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

using QuorTesting::TempFolder;

namespace {

// The members are built before SetUp runs, context first, and destroyed in reverse, so the folder
// goes before the context.
struct TextureFiles : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    std::string writePng(const std::string& name, int width, int height) {
        BV::ImageObjC image(width, height, BV::ColorSpace::RGBA, true);
        const std::string path = folder.file(name);
        // EXPECT, not ASSERT: a fatal assertion needs a function that returns void. The path is
        // returned even after a failed save.
        EXPECT_TRUE(image.saveToFile(path, BV::CompressionQuality::MaximumQuality));
        return path;
    }
    BV::Testing::GLTestContext context;
    TempFolder folder;
};

// Reads the filter through a temporary binding and leaves texture 0 bound, so the next loader does
// not start with this texture bound.
GLint minFilter(GLuint texture) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

}  // namespace

TEST_F(TextureFiles, EveryLoaderGivesTheImagesSizeAndFilteringOrLeavesTheSizeOnAMissingFile) {
    const std::string image = writePng("six-by-four.png", 6, 4);
    const std::string missing = folder.file("missing.png");
    // Each loader with the size it reports, as (width, height); a missing file leaves it as it was.
    const struct {
        const char* name;
        // The arguments are path, mipmaps and linear. One signature, with the sizes converted to
        // float, lets a single loop check loaders whose size types differ.
        std::function<std::pair<GLuint, std::pair<float, float>>(const std::string&, bool, bool)> load;
        std::pair<float, float> whenMissing;
    } cases[] = {
        {"unsigned pair",
         [](const std::string& path, bool mipmaps, bool linear) {
             // 9 is neither of the image's sides, so a size that was not written cannot pass for 6
             // by 4.
             std::pair<unsigned, unsigned> size{9, 9};
             const GLuint name = BV::OpenGL::loadTextureAndGetUintSize(path, size, mipmaps, linear);
             return std::pair{name, std::pair{float(size.first), float(size.second)}};
         },
         {9, 9}},
        {"int size",
         [](const std::string& path, bool mipmaps, bool linear) {
             BV::Size<int> size{9, 9};
             const GLuint name = BV::OpenGL::loadTextureAndGetSize(path, size, mipmaps, linear);
             return std::pair{name, std::pair{float(size.width), float(size.height)}};
         },
         {9, 9}},
        {"float size",
         [](const std::string& path, bool mipmaps, bool linear) {
             BV::Size<float> size{9, 9};
             const GLuint name = BV::OpenGL::loadTextureAndGetSize(path, size, mipmaps, linear);
             return std::pair{name, std::pair{size.width, size.height}};
         },
         {9, 9}},
        {"vector size",
         [](const std::string& path, bool mipmaps, bool linear) {
             // Unlike the loaders above, this one sets the size to zero when the file is missing.
             glh::vec2 size{9, 9};
             const GLuint name = BV::OpenGL::loadTextureAndGetFloatSize(path, size, mipmaps, linear);
             return std::pair{name, std::pair{size.x, size.y}};
         },
         {0, 0}},
        {"no size",
         [](const std::string& path, bool mipmaps, bool linear) {
             // This loader reports no size, so the expected constants are returned and the size
             // checks hold trivially.
             return std::pair{BV::OpenGL::loadTexture(path, mipmaps, linear), std::pair{6.0f, 4.0f}};
         },
         {6, 4}},
    };
    for (const auto& c : cases) {
        auto [name, size] = c.load(image, true, true);
        // Name 0 means the load failed; the filter query below would then look at the default
        // texture.
        ASSERT_NE(name, 0u) << c.name;
        EXPECT_EQ(size, (std::pair{6.0f, 4.0f})) << c.name;
        EXPECT_EQ(minFilter(name), GL_LINEAR_MIPMAP_LINEAR) << c.name;
        glDeleteTextures(1, &name);
        // The first texture has to be deleted before this line overwrites its name. Without
        // mipmaps and linear filtering, the minifying filter is plain nearest.
        std::tie(name, size) = c.load(image, false, false);
        EXPECT_EQ(minFilter(name), GL_NEAREST) << c.name;
        glDeleteTextures(1, &name);
        // The wrapper starts again from its own initial size, so the result shows whether the
        // failed load touched it.
        std::tie(name, size) = c.load(missing, false, false);
        EXPECT_EQ(name, 0u) << c.name;
        EXPECT_EQ(size, c.whenMissing) << c.name;
    }
}
