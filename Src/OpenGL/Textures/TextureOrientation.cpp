/*
 * Computes the texture coordinates for the four corners of a quad from turns, mirrors and an
 * aspect-fill crop. Each operation copies the orientation and changes the copy, so calls chain and
 * their order matters. rotate and mirror only reassign existing coordinates among the corners,
 * whereas rectTransform moves the coordinates themselves through transformPoints, and cropping
 * shrinks them around 0.5. getInputToOutputOrientation chains rotate, mirror and, when the aspect
 * ratios differ, the crop.
 */
#include "Src/OpenGL/Textures/TextureOrientation.h"

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <algorithm>
#include <cmath>

namespace BV::Common::Graphics {

// Code 1 turns (x, y) into (y, -x): the unit corners (0,0), (1,0), (1,1), (0,1) become (0,0),
// (0,-1), (1,-1), (1,0), and shifting by the minimum y of -1 gives (0,1), (0,0), (1,0), (1,1). The
// shift uses the points' own minimum, so the smallest x and y end at 0. An odd last float is left
// alone.
void TextureOrientation::transformPoints(RectTransform transform, float* points, std::size_t floatCount) {
    const std::uint32_t k = transform.code;
    static constexpr float COS[4] = {1, 0, -1, 0};
    static constexpr float SIN[4] = {0, -1, 0, 1};
    const float c = COS[k & 3u], s = SIN[k & 3u];
    const std::size_t count = floatCount / 2;
    if (count == 0)
        return;
    float minX = INFINITY, minY = INFINITY;
    for (std::size_t i = 0; i < count; ++i) {
        float& x = points[2 * i];
        float& y = points[2 * i + 1];
        float nx = c * x - s * y, ny = s * x + c * y;
        if (k & 4u)
            ny = -ny;
        if (k & 8u)
            nx = -nx;
        x = nx;
        y = ny;
        minX = std::min(minX, x);
        minY = std::min(minY, y);
    }
    for (std::size_t i = 0; i < count; ++i) {
        points[2 * i] -= minX;
        points[2 * i + 1] -= minY;
        // Keep 0 positive: -0 would compare equal but print oddly.
        points[2 * i] += 0.0f;
        points[2 * i + 1] += 0.0f;
    }
}

TextureOrientation::TextureOrientation(RectTransform transform) { *this = rectTransform(transform); }

TextureOrientation::TextureOrientation(const RectTransformArray& transforms) {
    // A count beyond the array's eight entries is cut; each transform applies to the result of the
    // one before.
    const std::uint64_t count = std::min<std::uint64_t>(transforms.count, transforms.values.size());
    for (std::uint64_t i = 0; i < count; ++i)
        *this = rectTransform(transforms.values[i]);
}

TextureOrientation TextureOrientation::rectTransform(RectTransform transform) const {
    // Corners say where each quad corner samples, so undoing the source's turn
    // turns them the other way: negate the quarter turns, keep the flips.
    const std::uint32_t t = transform.code;
    // Code 5, one turn plus the y flip, becomes 4 | 3 = 7; code 2 stays 2, as a half turn undoes
    // itself.
    const RectTransform undone((t & 12u) | ((0u - t) & 3u));
    TextureOrientation result = *this;
    transformPoints(undone, &result.corners_[0].x, 8);
    return result;
}

TextureOrientation TextureOrientation::rotate(Rotation rotation) const {
    const auto& c = corners_;
    TextureOrientation result = *this;
    switch (rotation) {
        case Rotation::Rotate90: result.corners_ = {c[3], c[0], c[1], c[2]}; break;
        case Rotation::Rotate180: result.corners_ = {c[2], c[3], c[0], c[1]}; break;
        case Rotation::Rotate270: result.corners_ = {c[1], c[2], c[3], c[0]}; break;
        default: break;
    }
    return result;
}

TextureOrientation TextureOrientation::mirror(Mirroring mirroring) const {
    const auto& c = corners_;
    TextureOrientation result = *this;
    if (mirroring == Mirroring::Horizontal)
        result.corners_ = {c[1], c[0], c[3], c[2]};
    else if (mirroring == Mirroring::Vertical)
        result.corners_ = {c[3], c[2], c[1], c[0]};
    return result;
}

TextureOrientation TextureOrientation::cropTextureWithScreen(int srcWidth, int srcHeight, int dstWidth,
                                                             int dstHeight) const {
    TextureOrientation result = *this;
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return result;  // nothing to fit
    // The larger ratio fills the target, so kx and ky are at most 1. For 200x100 onto 100x100 the
    // scale is max(0.5, 1) = 1, kx is 0.5 and ky is 1: default corners then run from 0.25 to 0.75
    // in x and stay whole in y.
    const double scale = std::max(static_cast<double>(dstWidth) / srcWidth, static_cast<double>(dstHeight) / srcHeight);
    const double kx = dstWidth / (scale * srcWidth);
    const double ky = dstHeight / (scale * srcHeight);
    for (TexCoord& corner : result.corners_) {
        corner.x = static_cast<float>(((2.0 * corner.x - 1.0) * kx) * 0.5 + 0.5);
        corner.y = static_cast<float>(((2.0 * corner.y - 1.0) * ky) * 0.5 + 0.5);
    }
    return result;
}

}  // namespace BV::Common::Graphics

namespace BV::OpenGL {

using Common::Graphics::Rotation;
using Common::Graphics::TextureOrientation;

// Rotate90 has the value 0 and Rotate0 the value 3, so degrees cannot be turned into the enum by
// dividing. Angles outside the three cases, such as 360 or -90, give no rotation.
Rotation getRotation(int degrees) {
    switch (degrees) {
        case 90: return Rotation::Rotate90;
        case 180: return Rotation::Rotate180;
        case 270: return Rotation::Rotate270;
        default: return Rotation::Rotate0;
    }
}

TextureOrientation getInputToOutputOrientation(std::shared_ptr<ImageObjC> input, std::shared_ptr<ImageObjC> output,
                                               Transform& transform) {
    int a = input->width, b = input->height;
    if (transform.rotation == Rotation::Rotate90 || transform.rotation == Rotation::Rotate270)
        std::swap(a, b);
    const int c = output->width, d = output->height;
    // mirror acts on the already turned corners; with a quarter turn the other order would give a
    // different result.
    const TextureOrientation oriented = TextureOrientation().rotate(transform.rotation).mirror(transform.mirroring);
    const float inputRatio = static_cast<float>(a) / static_cast<float>(b);
    const float outputRatio = static_cast<float>(c) / static_cast<float>(d);
    // A 1920x1080 input turned by 90 degrees compares as 1080x1920, so a 1080x1920 output has the
    // same ratio and skips the crop.
    if (std::fabs(inputRatio - outputRatio) < 0.001f)
        return oriented;
    return oriented.cropTextureWithScreen(a, b, c, d);
}

}  // namespace BV::OpenGL
