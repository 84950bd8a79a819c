/*
 * Runs one test body against either back end, picked by the test parameter. SetUp creates a GL
 * context for both, then either registers the GL resolver or builds Metal shared resources and
 * opens a session on them. makeTexture and readBack go through whichever back end that left
 * current, so they may be called only after SetUp has succeeded. TearDown closes the session,
 * frees the resources and compares the validation message count with the one SetUp took.
 */
#pragma once
// The two render back ends a lens draws on: OpenGL, and Metal over Vulkan
// (lavapipe where there is no GPU; skipped without a Vulkan device, validation
// on, any message fails the test), each with its shared resources current.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "platform/metal/MetalDevice.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

namespace BV::Testing {

enum class BackEnd { OpenGL, Vulkan };

// Serves as the name generator of a parameterised suite; gtest accepts only letters, digits and
// underscores there.
inline std::string backEndName(const ::testing::TestParamInfo<BackEnd>& info) {
    return info.param == BackEnd::OpenGL ? "OpenGL" : "Vulkan";
}

class BackEndTest : public ::testing::TestWithParam<BackEnd> {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        gl = std::make_unique<GLTestContext>();
        GLTestContext::useRepositoryCoreResources();
        if (GetParam() == BackEnd::OpenGL) {
            Diorel::Rendering::OpenGL::GLResolver::registerBackEnd();
            return;
        }
        // The final 0 keeps a value already present in the environment. It is set before the
        // device is requested, so that it is in place when the device is created.
        setenv("QUOR_VULKAN_VALIDATION", "1", 0);
        // The skip returns from SetUp at once, leaving `resources` and `session` null; TearDown
        // still runs and must cope with that.
        if (!Mtl::Device::systemDefault())
            GTEST_SKIP() << "no Vulkan device";
        // A baseline, so messages counted before this test are not charged to it.
        messagesBefore = Mtl::Device::validationMessageCount();
        resources = std::make_unique<Diorel::Infrastructure::SharedResources>(
            std::make_shared<Diorel::Rendering::MtlResolver>());
        session = std::make_unique<Diorel::Infrastructure::SharedResources::Session>(*resources);
    }
    void TearDown() override {
        // The session was opened on the resources, so it goes first. Both go before the count is
        // compared, which lets messages raised during their release fail the test too.
        session.reset();
        resources.reset();
        // After a skip no baseline was taken, so there is nothing to compare.
        if (GetParam() == BackEnd::Vulkan && !IsSkipped()) {
            EXPECT_EQ(Mtl::Device::validationMessageCount(), messagesBefore) << Mtl::Device::lastValidationMessage();
        }
    }

    // An RGBA texture of the back end holding the texels (rows in memory order).
    static std::shared_ptr<Graphics::INativeTexture> makeTexture(std::uint32_t width, std::uint32_t height,
                                                                 const void* texels) {
        Diorel::Rendering::TextureCreationDescriptor descriptor;
        descriptor.width = width;
        descriptor.height = height;
        descriptor.format = Graphics::INativeTexture::Format::RGBA8;
        // Only the pointer is stored here, so the texels must stay valid until
        // createPlatformTexture returns. RGBA8 takes 4 bytes a texel: a 2 by 3 texture needs 24.
        descriptor.data = texels;
        return std::shared_ptr<Graphics::INativeTexture>(
            Diorel::Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
    }

    // The RGBA texels of a texture of the back end, rows in memory order (OpenGL's
    // bottom row first; the Metal back end stores its rows alike).
    std::vector<unsigned char> readBack(const std::shared_ptr<Graphics::INativeTexture>& texture) {
        if (GetParam() == BackEnd::OpenGL) {
            // A cast to a reference throws std::bad_cast if the texture belongs to another back
            // end.
            const auto& native = dynamic_cast<const Diorel::Rendering::GLTexture&>(*texture);
            return readGLTextureRGBA(native.getTextureID(), 0, 0, static_cast<int>(native.getWidth()),
                                     static_cast<int>(native.getHeight()));
        }
        auto* renderer = dynamic_cast<Diorel::Rendering::MtlRenderer*>(resources->getRenderer());
        // gtest's ASSERT macros need a void function, so each check here is an EXPECT followed by
        // an explicit return.
        EXPECT_NE(renderer, nullptr);
        if (!renderer)
            return {};
        // The read is recorded inside the scope, the scope is ended waiting for completion, and
        // the pending reads are finished; only then is the image fetched. Fetching earlier could
        // find no image.
        renderer->beginRenderScope();
        renderer->readImageAsync(texture, nullptr);
        renderer->endRenderScope(Diorel::Rendering::MtlRenderer::CommandBufferWaitType::Completed);
        renderer->completeAllReadingImages();
        auto entry = renderer->getImage();
        EXPECT_TRUE(entry.has_value() && entry->first) << "no read-back";
        if (!entry || !entry->first)
            return {};
        const ImageObjC& image = *entry->first;
        std::vector<unsigned char> texels(static_cast<std::size_t>(image.width) * image.height * 4);
        // Copied row by row because the image's rows may be padded: at width 3 a row holds 12
        // bytes of texels, but bytesPerRow may be larger. The result is tightly packed.
        for (int y = 0; y < image.height; ++y)
            std::copy_n(image.data + static_cast<std::size_t>(y) * image.bytesPerRow,
                        static_cast<std::size_t>(image.width) * 4,
                        texels.data() + static_cast<std::size_t>(y) * image.width * 4);
        return texels;
    }

    std::unique_ptr<GLTestContext> gl;
    // Declared before `session`, so that even without TearDown the session is destroyed first.
    std::unique_ptr<Diorel::Infrastructure::SharedResources> resources;
    std::unique_ptr<Diorel::Infrastructure::SharedResources::Session> session;
    std::uint64_t messagesBefore = 0;
};

}  // namespace BV::Testing
