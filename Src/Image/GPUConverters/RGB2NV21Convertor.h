#pragma once
// RGB(A) textures to NV21 / NV12 on the GPU, through a quarter-turn / mirror
// transform: packed four samples per RGBA texel (luma rows, then chroma rows)
// and read back into CPU buffers, or one sample per texel into textures the
// caller supplies. A CPU routine converts packed RGB bytes the same way.
// Converters of one format on one context share their programs: a face detector
// that joins the tracking some frames after a lens loads (each detector has its
// own converter) links nothing, and the software rasterizer's code compiled for
// the programs' draws serves it too, so its first detection costs a frame no more
// than the next.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "Src/Common/RectTransform.h"
#include "Src/Image/GPUConverters/ConverterQuad.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/TextureBase.h"

namespace BV {

struct RectTransformArray;

class RGB2NV21Convertor {
public:
    enum class Format : std::int32_t { NV12 = 0, NV21 = 1 };
    enum class RenderTo : std::int32_t { RG = 0, RA = 1 };

    RGB2NV21Convertor(Format format, RenderTo renderTo);
    ~RGB2NV21Convertor();
    RGB2NV21Convertor(const RGB2NV21Convertor&) = delete;
    RGB2NV21Convertor& operator=(const RGB2NV21Convertor&) = delete;

    void setTransform(RectTransform transform);
    // The output size and the samples per pixel of the read-back (4: RGBA, else packed NV21).
    void initialize(int width, int height, int channels);
    void deinitialize() { cleanSizeDependentResources(); }
    void initSourceSize();
    void initSizeDependentResources();
    void cleanSizeDependentResources();

    // Draw into the frame buffer bound now.
    void renderRGBAData(const SharedTexture& source);
    void renderNV21Data(const SharedTexture& source, bool withChroma);

    // The whole packed image, in the converter's own buffer (kept until a size change).
    const std::uint8_t* getNV21Data(SharedTexture source);
    void readTextureToRgbaBuffer(SharedTexture source, void* buffer, int bytesPerRow);
    // Strides of -1 mean 4 * packedWidth; a null chroma buffer draws and reads luma only.
    void readTextureToNV21Buffer(SharedTexture source, void* luma, void* chroma, int lumaBytesPerRow = -1,
                                 int chromaBytesPerRow = -1);
    // One sample per texel into the caller's textures (chroma 0: luma only);
    // `textureTransform` maps the quad's texture coordinates.
    void renderTextureToNV21Textures(std::uint32_t source, std::uint32_t lumaTarget, std::uint32_t chromaTarget,
                                     const glm::mat3& textureTransform);
    void renderTextureToNV21Textures(std::uint32_t source, std::uint32_t lumaTarget, std::uint32_t chromaTarget,
                                     const RectTransformArray& transforms);

    // Packed RGB bytes (R, G, B first in each pixel) to NV21 at `destination`:
    // the luma plane, then at height * dstRowBytes the chroma plane (U, V pairs).
    static void convertRGBDataToNV21Data(int width, int height, const std::uint8_t* source, std::uint8_t* destination,
                                         int pixelStep, int srcRowBytes, int dstRowBytes);
    // The texture matrix of a list of orientations (last applied first).
    static glm::mat4 buildRotatedTextureTransform(const RectTransformArray& transforms, bool invertFirstVerticalMirror,
                                                  bool centre);

    int width() const { return width_; }
    int height() const { return height_; }
    int srcWidth() const { return srcWidth_; }
    int srcHeight() const { return srcHeight_; }
    int packedWidth() const { return packedWidth_; }
    int lumaRows() const { return lumaRows_; }
    int chromaRows() const { return chromaRows_; }
    int packedRows() const { return packedRows_; }
    // The read-back buffer of getNV21Data, null until then.
    const std::vector<std::uint8_t>* readBackBuffer() const { return readBackBuffer_.get(); }
    // The step uniform of the packed passes (luma; chroma doubles it).
    glm::vec2 packedStep() const;

    class _shRGB2NV21Convertor;
    class _shRGB2NV21ConvertorUncompressed;
    class _shRGBADownscaler;

private:
    void drawQuad();
    FrameBuffer* bindReadBack(SharedTexture& target);

    struct Programs;
    // The programs of a format on the current context, shared with every converter of that
    // format there while one of them lives.
    static std::shared_ptr<Programs> sharedPrograms(Format format, RenderTo renderTo);

    std::shared_ptr<Programs> programs_;
    _shRGB2NV21Convertor* packedLuma_;
    _shRGB2NV21Convertor* packedChroma_;
    _shRGB2NV21ConvertorUncompressed* lumaToTexture_;
    _shRGB2NV21ConvertorUncompressed* chromaToTexture_;
    _shRGBADownscaler* rgbaCopy_;
    FrameBuffer::UniquePtr lumaFrameBuffer_;
    FrameBuffer::UniquePtr chromaFrameBuffer_;
    FrameBuffer* readBackFrameBuffer_ = nullptr;
    std::unique_ptr<std::vector<std::uint8_t>> readBackBuffer_;
    RectTransform transform_{RectTransform::FLIP_Y};
    ConverterQuad quad_ = ConverterQuad::transformed(RectTransform(RectTransform::FLIP_Y));
    Format format_;
    int width_ = 0, height_ = 0, channels_ = 0;
    int srcWidth_ = 0, srcHeight_ = 0;
    int packedWidth_ = 0, lumaRows_ = 0, chromaRows_ = 0, packedRows_ = 0;
};

}  // namespace BV
