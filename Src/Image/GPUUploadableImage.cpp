/*
 * Gives image users one set of size, mipmap and data queries over two kinds of image. The public
 * queries go through visitImage, which picks the callable for the kind held and hands it a raw
 * pointer. The two kind-specific accessors bypass it with getIf, so they can answer null where a
 * visit would throw.
 */
#include "Src/Image/GPUUploadableImage.h"

#include <bit>

#include "Src/Image/BVImageBase.h"
#include "Src/Image/ImageGPUCompressed.h"

namespace BV {

namespace {
// Visiting with a callable per alternative; a null pointer reads as an empty image.
template <class Plain, class Compressed>
auto visitImage(const GPUUploadableImage::Payload& payload, Plain&& plain, Compressed&& compressed) {
    return payload.visit([&](const auto& pointer) {
        using T = std::remove_cvref_t<decltype(pointer)>;
        // The choice is made at compile time because each callable takes only its own pointer
        // type; an ordinary if would not compile.
        if constexpr (std::is_same_v<T, std::shared_ptr<ImageBase>>)
            return plain(pointer.get());
        else
            return compressed(pointer.get());
    });
}
}  // namespace

int GPUUploadableImage::getWidth() const {
    return visitImage(
        payload, [](const ImageBase* i) { return i ? i->width : 0; },
        [](const ImageGPUCompressed* i) { return i ? i->getWidth() : 0; });
}

int GPUUploadableImage::getHeight() const {
    return visitImage(
        payload, [](const ImageBase* i) { return i ? i->height : 0; },
        [](const ImageGPUCompressed* i) { return i ? i->getHeight() : 0; });
}

int GPUUploadableImage::getMipmapLevels(int width, int height) const {
    return visitImage(
        payload,
        [&](const ImageBase*) {
            const int larger = width > height ? width : height;
            // For 640 by 480, larger is 640, bit_width gives 10 and the result is 9. The early 0
            // keeps negative sides out of the unsigned cast.
            return larger <= 1 ? 0 : static_cast<int>(std::bit_width(static_cast<unsigned>(larger))) - 1;
        },
        [&](const ImageGPUCompressed* i) { return i ? i->getMipmapLevels(width, height) : 0; });
}

std::uint8_t* GPUUploadableImage::getDataPtr() const {
    return visitImage(
        payload, [](const ImageBase* i) -> std::uint8_t* { return i ? i->data : nullptr; },
        [](const ImageGPUCompressed* i) -> std::uint8_t* { return i ? i->getDataPtr() : nullptr; });
}

ImageBase* GPUUploadableImage::imageBase() const {
    const auto* p = payload.getIf<std::shared_ptr<ImageBase>>();
    return p ? p->get() : nullptr;
}

ImageGPUCompressed* GPUUploadableImage::compressed() const {
    const auto* p = payload.getIf<std::shared_ptr<ImageGPUCompressed>>();
    return p ? p->get() : nullptr;
}

}  // namespace BV
