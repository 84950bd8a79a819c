#pragma once
// NV21 / NV12 camera data to an RGBA texture on the GPU: a luma texture and a
// chroma texture (two components per texel, the pair in the format's order)
// drawn through a quarter-turn / mirror transform into a pool texture of the
// destination size.

#include <cstdint>
#include <memory>

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/RectTransform.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/TextureBase.h"

namespace BV {

class NV212RGBConvertor {
public:
    enum class Format : std::int32_t { NV12 = 0, NV21 = 1 };

    explicit NV212RGBConvertor(Format format);
    ~NV212RGBConvertor();
    NV212RGBConvertor(const NV212RGBConvertor&) = delete;
    NV212RGBConvertor& operator=(const NV212RGBConvertor&) = delete;

    // Takes effect at the next draw.
    void setTransform(RectTransform transform);
    // A new size drops the frame buffer.
    void setDestSize(const Size<int>& size);
    void initFramebuffer();
    // A pool texture of the destination size holding the RGBA picture.
    SharedTexture renderNV21DataToRGBTexture(std::uint32_t lumaTexture, std::uint32_t chromaTexture);

    Format format() const { return format_; }
    const Size<int>& destSize() const { return destSize_; }
    const FrameBuffer* frameBuffer() const { return frameBuffer_.get(); }

    class _shNV212RGBConvertor;

private:
    Format format_;
    std::unique_ptr<_shNV212RGBConvertor> shader_;
    Size<int> destSize_{0, 0};
    FrameBuffer::UniquePtr frameBuffer_;
    RectTransform transform_{RectTransform::FLIP_Y};
};

}  // namespace BV
