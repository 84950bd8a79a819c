/*
 * Walks the generator's dot map row by row and tests one pixel per position, so the image must
 * have been drawn with the same size and border settings as the generator.
 */
#include "quorscan/generator/raster/DotSampler.h"

#include <cmath>

namespace quorscan::raster {

std::vector<bool> sampleDots(const RgbaImage& image, const generator::QuorcodeGenerator& generator) {
    const int n = generator.getDotDensity();
    const std::vector<int> map = generator.quorcodeDataMap();
    std::vector<bool> bits;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // Zero entries add no bit, so an index into the result counts dot positions, not grid
            // cells.
            if (map[static_cast<std::size_t>(r * n + c)] == 0)
                continue;
            // With spacing 17.185185 and offset 13.925926, column 1 is read at pixel 31.
            const int x = static_cast<int>(std::floor(c * generator.dotSpacing + generator.dotOffset));
            const int y = static_cast<int>(std::floor(r * generator.dotSpacing + generator.dotOffset));
            bool dark = false;
            if (x >= 0 && y >= 0 && x < image.width && y < image.height) {
                const std::uint8_t* p = image.at(x, y);
                dark = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] < 128.0;
            }
            bits.push_back(dark);
        }
    }
    return bits;
}

}  // namespace quorscan::raster
