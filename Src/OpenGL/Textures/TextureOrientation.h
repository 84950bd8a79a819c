#pragma once
// Which texture coordinate each corner of the screen quad samples (corner
// order bottom-left, bottom-right, top-right, top-left). Drawing a texture
// with an orientation undoes the turn and mirror of its source; cropping fits
// a source of one aspect ratio onto a target of another (aspect fill).

#include "Src/Common/RectTransform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace BV {

class ImageObjC;

struct RectTransformArray {
    std::array<RectTransform, 8> values{};
    std::uint64_t count = 0;
};

namespace Common::Graphics {

enum class Rotation : std::int32_t { Rotate90 = 0, Rotate180 = 1, Rotate270 = 2, Rotate0 = 3 };
enum class Mirroring : std::int32_t { Horizontal = 0, Vertical = 1, None = 2 };

struct TexCoord {
    float x = 0;
    float y = 0;
    friend bool operator==(const TexCoord&, const TexCoord&) = default;
};

class TextureOrientation {
public:
    TextureOrientation() = default;
    explicit TextureOrientation(RectTransform transform);
    explicit TextureOrientation(const RectTransformArray& transforms);

    TextureOrientation rectTransform(RectTransform transform) const;
    TextureOrientation rotate(Rotation rotation) const;
    TextureOrientation mirror(Mirroring mirroring) const;
    TextureOrientation cropTextureWithScreen(int srcWidth, int srcHeight, int dstWidth, int dstHeight) const;

    // The turn (clockwise quarter turns of bits 0-1), then the flips of
    // bits 2 (y) and 3 (x), then a shift back into the unit square.
    static void transformPoints(RectTransform transform, float* points, std::size_t floatCount);

    const std::array<TexCoord, 4>& corners() const { return corners_; }
    const float* data() const { return &corners_[0].x; }
    friend bool operator==(const TextureOrientation&, const TextureOrientation&) = default;

private:
    std::array<TexCoord, 4> corners_{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
};

}  // namespace Common::Graphics

namespace OpenGL {

struct Transform {
    Common::Graphics::Rotation rotation = Common::Graphics::Rotation::Rotate0;
    Common::Graphics::Mirroring mirroring = Common::Graphics::Mirroring::None;
};

Common::Graphics::Rotation getRotation(int degrees);
Common::Graphics::TextureOrientation getInputToOutputOrientation(std::shared_ptr<ImageObjC> input,
                                                                 std::shared_ptr<ImageObjC> output,
                                                                 Transform& transform);

}  // namespace OpenGL
}  // namespace BV
