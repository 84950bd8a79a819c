#include "Src/Diorel/Resources/DepthTextureProvider.h"

#include <cstring>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/TrackingFrame.h"
#include "Src/Diorel/Rendering/Resolver.h"
#include "Src/Diorel/Rendering/TextureCreationDescriptor.h"
#include "Src/Diorel/Resources/IResourceProviderVisitor.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key GUIDED_FILTER("enableGuidedFilter");
constexpr Serialization::Key FORCE_NORMALIZE("forceNormalizeDepth");
}  // namespace Keys

std::unique_ptr<Graphics::INativeTexture> createTexture(uint32_t width, uint32_t height,
                                                        Graphics::INativeTexture::Format format) {
    Resolver* resolver = Infrastructure::SharedResources::current().getResolver();
    if (!resolver)
        throw Exception("resolver cannot be nullptr");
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

void DepthTextureProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame& frame) {
    loaded_ = true;
    markActive();
    const Infrastructure::DepthMap* depth = frame.getDepthMap();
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
        placeholder_ = true;
        TextureProvider::initInternal(1, 1, Format::RGBA8, 0, 0);
    }
}

void DepthTextureProvider::upload(const float* data, uint32_t width, uint32_t height, std::size_t strideBytes) {
    if (!texture_ || placeholder_ || texture_->getWidth() != width || texture_->getHeight() != height) {
        texture_ = createTexture(width, height, Format::RGBA32F);
        placeholder_ = false;
        TextureProvider::initInternal(width, height, Format::RGBA32F, 0, 0);
    }
    // The back end's single-channel float formats do not all reach the GPU as such: every
    // channel holds the depth. Rows stay in the map's order, as the camera picture's do.
    texels_.resize(std::size_t{width} * height * 4);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    for (uint32_t y = 0; y < height; ++y) {
        float* out = &texels_[std::size_t{y} * width * 4];
        for (uint32_t x = 0; x < width; ++x) {
            float value;
            std::memcpy(&value, bytes + y * strideBytes + x * sizeof(float), sizeof value);
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = out[4 * x + 3] = value;
        }
    }
    texture_->update(texels_.data(), 0);
}

}  // namespace BV::Diorel::Resources
