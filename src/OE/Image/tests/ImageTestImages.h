/*
 * Builds interleaved images by asking a callback for each channel value in raster order; the grey
 * form wraps the general one.
 */
#pragma once
// Small images made in code for the image tests.

#include <functional>

#include "src/OE/Image/Image.h"

namespace OE::Testing {

template <class T, int C>
Image<T, C> makeImage(int width, int height, const std::function<T(int x, int y, int c)>& value) {
    Image<T, C> image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < C; ++c)
                image.Row(y)[x * C + c] = value(x, y, c);
    return image;
}

// The callback's int is narrowed modulo 256, so 256 is stored as 0 and -1 as 255.
inline Image<unsigned char, 1> greyImage(int width, int height, const std::function<int(int x, int y)>& value) {
    return makeImage<unsigned char, 1>(width, height,
                                       [&](int x, int y, int) { return static_cast<unsigned char>(value(x, y)); });
}

}  // namespace OE::Testing
