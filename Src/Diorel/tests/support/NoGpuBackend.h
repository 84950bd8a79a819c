#pragma once
// A back end that makes no GPU objects, for tests of scene code that loads textures and
// buffers without drawing; optionally with a graphics service that only answers what it
// can draw.

#include <cstdint>
#include <memory>
#include <string>

#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"

namespace BV::Diorel::Testing {

// The graphics service of a back end without GPU: it only answers what it can draw.
class NoGpuGraphics final : public Rendering::IGraphics {
public:
    NoGpuGraphics(Scene* scene, bool instancedDrawing) : IGraphics(scene), instanced_(instancedDrawing) {}
    bool isDepthStencilTextureSupported() const override { return false; }
    int32_t isDrawInstancedSupported() const override { return instanced_ ? 1 : 0; }
    int32_t getMaxLiquifyPointsHardwareLimit() const override { return 0; }
    int32_t getMaxFragmentUniformsCount() const override { return 0; }
    std::shared_ptr<ImageObjC> read(const Graphics::INativeTexture&, int32_t, int32_t, const glm::mat3&,
                                    bool) override {
        return nullptr;
    }
    void readAsync(const Graphics::INativeTexture&, int32_t, int32_t, const glm::mat3&, bool, ReadCallback) override {}
    void copyTexture(Rendering::IGraphicsTexture&, Rendering::IGraphicsTexture&, int32_t, int32_t, int32_t, int32_t,
                     const glm::mat3&) override {}
    void forceFinishReading() override {}

private:
    bool instanced_;
};

enum class GraphicsService { None, Plain, Instanced };

// A back end that makes no GPU objects, with up to `colorTargets` colour attachments and the
// graphics service asked for; current while it lives.
class NoGpuResolver final : public Resolver {
public:
    explicit NoGpuResolver(int32_t colorTargets, GraphicsService graphics = GraphicsService::None)
        : caps_("/", {"/"}, "none", false, false, false, colorTargets, false, false, 4096), graphics_(graphics) {}
    std::unique_ptr<Rendering::IGraphics> createPlatformGraphics(Scene* scene) const override {
        if (graphics_ == GraphicsService::None)
            return nullptr;
        return std::make_unique<NoGpuGraphics>(scene, graphics_ == GraphicsService::Instanced);
    }
    Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<TextureBase>&,
                                                    Graphics::INativeTexture::Format) const override {
        return nullptr;
    }
    Graphics::INativeTexture* createPlatformTexture(const Rendering::TextureCreationDescriptor&) const override {
        return nullptr;
    }
    Rendering::RenderObject* createMeshRenderObject() const override { return new Rendering::RenderObject(); }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType) const override { return nullptr; }
    const Rendering::ResolverCaps& getCaps() const override { return caps_; }
    std::shared_ptr<Rendering::INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>&) const override {
        return nullptr;
    }

private:
    Rendering::ResolverCaps caps_;
    GraphicsService graphics_;
};

struct NoGpuBackend {
    explicit NoGpuBackend(int32_t colorTargets = 4, GraphicsService graphics = GraphicsService::None)
        : resources(std::make_shared<NoGpuResolver>(colorTargets, graphics)), session(resources) {}
    Infrastructure::SharedResources resources;
    Infrastructure::SharedResources::Session session;
};

}  // namespace BV::Diorel::Testing
