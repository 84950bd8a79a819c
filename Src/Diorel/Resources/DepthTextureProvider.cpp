#include "Src/Diorel/Resources/DepthTextureProvider.h"

#include <cstring>

#include <epoxy/gl.h>

#include "Src/Common/Exceptions.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/TrackingFrame.h"
#include "Src/Diorel/Rendering/Resolver.h"
#include "Src/Diorel/Rendering/TextureCreationDescriptor.h"
#include "Src/Diorel/Resources/internal/IResourceProviderVisitor.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/TexturePool.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key GUIDED_FILTER("enableGuidedFilter");
constexpr Serialization::Key FORCE_NORMALIZE("forceNormalizeDepth");
}  // namespace Keys

std::unique_ptr<Graphics::INativeTexture> createTexture(uint32_t width, uint32_t height,
                                                        Graphics::INativeTexture::Format format) {
    Resolver* resolver = &Infrastructure::SharedResources::currentResolver();
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.format = format;
    descriptor.mipmapMode = Graphics::INativeTexture::MipmapMode::Single;
    return std::unique_ptr<Graphics::INativeTexture>(resolver->createPlatformTexture(descriptor));
}
}  // namespace

DepthTextureProvider::DepthTextureProvider(Scene* scene) : TextureProvider(scene) { registerForTracking(scene); }

DepthTextureProvider::~DepthTextureProvider() = default;

void DepthTextureProvider::read(Serialization::IDeserializationContext* context) {
    options_->setGuidedFilterEnabled(context->readBool(Keys::GUIDED_FILTER, false));
    options_->setForceNormalizeDepth(context->readBool(Keys::FORCE_NORMALIZE, false));
}

void DepthTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString("type", TYPE_NAME);
    context->writeBool(Keys::GUIDED_FILTER, options_->getGuidedFilterEnabled());
    context->writeBool(Keys::FORCE_NORMALIZE, options_->getForceNormalizeDepth());
}

void DepthTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void DepthTextureProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    if (!frame)
        return;  // before the first frame: nothing measured yet
    loaded_ = true;
    markActive();
    const Infrastructure::DepthMap* depth = frame->getDepthMap();
    if (depth && depth->data && depth->width > 0 && depth->height > 0 &&
        depth->strideBytes >= std::size_t{depth->width} * sizeof(float)) {
        upload(depth->data, depth->width, depth->height, depth->strideBytes);
        scale_ = depth->scale;
        return;
    }
    // Without a map the last texture stays; the first frame gets one far texel.
    if (!texture_) {
        texture_ = createTexture(1, 1, Format::RGBA8);
        const uint8_t far[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        texture_->update(far, 0);
        TextureProvider::initInternal(1, 1, Format::RGBA8, 0, 0);
    }
}

void DepthTextureProvider::upload(const float* data, uint32_t width, uint32_t height, std::size_t strideBytes) {
    if (!depthTexture_ || depthTexture_->getWidth() != static_cast<int>(width) ||
        depthTexture_->getHeight() != static_cast<int>(height)) {
        // One half-float channel, filtered linearly; the engine texture keeps
        // the map for the renderer's older GL layer as well.
        depthTexture_ = TexturePool::Instance()->createTexture({static_cast<int>(width), static_cast<int>(height)},
                                                               TexturePool::Type::Default, ColorSpace::Red,
                                                               BV::OpenGL::TextureDataType::HalfFloat);
        if (!depthTexture_)
            throw Exception("the texture pool made no depth texture");
        BV::OpenGL::setTextureParams(depthTexture_->getId(), false, true);
        texture_ = TextureWithTransform(depthTexture_).texture;
        TextureProvider::initInternal(width, height, texture_->getFormat(), 0, 0);
    }
    // Rows stay in the map's order, as the camera picture's do; a padded map is packed first.
    const void* rows = data;
    if (strideBytes != std::size_t{width} * sizeof(float)) {
        texels_.resize(std::size_t{width} * height);
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&texels_[std::size_t{y} * width], bytes + y * strideBytes, std::size_t{width} * sizeof(float));
        rows = texels_.data();
    }
    BV::OpenGL::uploadTexture2DData(depthTexture_->getId(), BV::OpenGL::UploadFlags::UPDATE, static_cast<int>(width),
                                    static_cast<int>(height), ColorSpace::Red, BV::OpenGL::TextureDataType::HalfFloat,
                                    BV::OpenGL::TextureDataType::Float, rows, 0, 0, 0);
    // Both calls above bind on unit 0 behind the render context's back and leave it empty.
    if (GLRenderContext* context = GLRenderContext::getCurrent())
        context->bindTexture(GL_TEXTURE_2D, 0, 0);
}

}  // namespace BV::Diorel::Resources
