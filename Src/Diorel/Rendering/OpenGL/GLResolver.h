#pragma once
// The OpenGL back end's factory, kept by a lens context's shared resources.

#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"

#include <memory>

namespace BV::Diorel::Rendering::OpenGL {

class GLResolver final : public Resolver {
public:
    GLResolver();  // needs a current OpenGL context
    ~GLResolver() override;

    Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<TextureBase>& texture,
                                                    Graphics::INativeTexture::Format format) const override;
    Graphics::INativeTexture* createPlatformTexture(const TextureCreationDescriptor& descriptor) const override;
    std::shared_ptr<INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>& source) const override;
    RenderObject* createMeshRenderObject() const override;
    std::unique_ptr<IGraphics> createPlatformGraphics(Scene* scene) const override;
    std::unique_ptr<IRenderer> createRenderStrategy() const override;
    IImageToTextureUploader* getImageToTextureUploader() const override;
    INativeBuffer* createPlatformBuffer(NativeBufferType type) const override;
    const ResolverCaps& getCaps() const override { return *caps; }

    // Builds the capabilities record of the context current now.
    static std::unique_ptr<ResolverCaps> buildCaps();

    // Makes every lens context's OpenGL shared resources use a GLResolver.
    static void registerBackEnd();

private:
    std::unique_ptr<ResolverCaps> caps;
};

}  // namespace BV::Diorel::Rendering::OpenGL
