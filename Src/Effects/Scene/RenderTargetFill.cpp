/*
 * Prepares a render target for a frame by giving it a texture of the right size where needed and
 * then filling that with the background picture or a plain colour. The texture must be settled
 * first, since the filling draws into whatever the provider holds by then.
 */
#include "Src/Effects/Scene/RenderTargetFill.h"

#include "Src/Common/Graphics/EngineGLTexture.h"
#include "Src/Common/TextureWithTransform.h"
#include "Src/Diorel/Resources/RenderTargetProvider.h"
#include "Src/Effects/EffectInput.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"

#include <epoxy/gl.h>

namespace BV::Diorel::Infrastructure {

void fillRenderTarget(Resources::RenderTargetProvider& provider, const EffectInput& input) {
    using Option = Resources::RenderTargetProvider::ClearColorOption;
    if (provider.getOutputResolution() != Resources::RenderTargetProvider::OutputResolution::Screen) {
        Size<unsigned> size = provider.getResolution();
        if (size.width == 0 || size.height == 0)
            return;
        const auto& own = provider.getNativeTexture();
        // The texture is kept while its size matches: one of 512 by 512 is replaced once the
        // target asks for 512 by 256.
        if (!own || own->getWidth() != size.width || own->getHeight() != size.height) {
            TextureWithTransform made(size.width, size.height, Graphics::INativeTexture::Format::RGBA8);
            provider.setOwnTexture(made.texture);
        }
    }
    // Asked for again because the step above may have replaced it.
    auto target = std::dynamic_pointer_cast<Graphics::EngineGLTexture>(provider.getNativeTexture());
    if (!target)
        return;
    // Wraps the target's own texture, so copying into it fills the target.
    auto destination = std::make_shared<TextureWithTransform>(target->getTexture());
    switch (provider.getClearColorOption()) {
        case Option::Background:
            if (input.backgroundTexture) {
                destination->copyFrom(input.backgroundTexture, true);
                return;
            }
            // With no background picture the target is cleared to its colour instead.
            [[fallthrough]];
        case Option::CustomColor:
        case Option::EnableLegacy: {
            const glm::vec4& colour = provider.getClearColor();
            auto frameBuffer = FrameBuffer::createUniquePtr(static_cast<int>(target->getWidth()),
                                                            static_cast<int>(target->getHeight()), false);
            frameBuffer->bind(GL_FRAMEBUFFER);
            frameBuffer->attachColorTexture(target->getTextureID());
            glClearColor(colour.r, colour.g, colour.b, colour.a);
            glClear(GL_COLOR_BUFFER_BIT);
            // The texture is detached while the frame buffer is still bound, as detaching acts on
            // the bound one.
            frameBuffer->detachColor(GL_FRAMEBUFFER);
            frameBuffer->unbind(GL_FRAMEBUFFER);
            return;
        }
        // Other options leave the target's content as it is.
        default: return;
    }
}

}  // namespace BV::Diorel::Infrastructure
