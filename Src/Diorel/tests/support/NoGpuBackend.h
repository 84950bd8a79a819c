#pragma once
// A back end that makes no GPU objects, for tests of scene code that loads textures and
// buffers without drawing.

#include <cstdint>
#include <memory>
#include <string>

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/Resolver.h"
#include "Src/Diorel/Rendering/ResolverCaps.h"

namespace BV::Diorel::Testing {

// A back end that makes no GPU objects, with up to `colorTargets` colour attachments;
// current while it lives.
class NoGpuResolver final : public Resolver {
public:
    explicit NoGpuResolver(int32_t colorTargets)
        : caps_("/", {"/"}, "none", false, false, false, colorTargets, false, false, 4096) {}
    Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<TextureBase>&,
                                                    Graphics::INativeTexture::Format) const override {
        return nullptr;
    }
    Graphics::INativeTexture* createPlatformTexture(const Rendering::TextureCreationDescriptor&) const override {
        return nullptr;
    }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType) const override { return nullptr; }
    const Rendering::ResolverCaps& getCaps() const override { return caps_; }
    std::shared_ptr<Rendering::INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>&) const override {
        return nullptr;
    }

private:
    Rendering::ResolverCaps caps_;
};

struct NoGpuBackend {
    explicit NoGpuBackend(int32_t colorTargets = 4)
        : resources(std::make_shared<NoGpuResolver>(colorTargets)), session(resources) {}
    Infrastructure::SharedResources resources;
    Infrastructure::SharedResources::Session session;
};

}  // namespace BV::Diorel::Testing
