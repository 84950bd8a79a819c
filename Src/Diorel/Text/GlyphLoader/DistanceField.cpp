// Signed distance fields of coverage bitmaps: the exact Euclidean distance transform as the
// lower envelope of parabolas, once over the covered and once over the uncovered pixels.

#include <algorithm>
#include <cmath>

#include "Src/Diorel/Text/GlyphLoader/internal/GlyphLoaderImpl.h"

namespace BV::Diorel::Infrastructure {

namespace {
using Impl = GlyphLoader::GlyphLoaderImpl;
// Large but finite on purpose: subtracting two such values in edt1d gives 0, where a true infinity
// would give NaN and break the comparisons.
constexpr float INF = 1e20f;
}  // namespace

// For each position q, computes the minimum over all sites p of (q - p)² + f[p], in linear time.
// The first loop builds the envelope: v holds the sites whose parabolas are lowest somewhere, z[k]
// and z[k + 1] bound the stretch ruled by v[k]. The second loop reads it off. z needs n + 1
// entries, the other spans n.
void Impl::edt1d(std::span<const float> f, std::span<float> d, std::span<int16_t> v, std::span<float> z, unsigned n) {
    if (n == 0)
        return;
    int k = 0;
    v[0] = 0;
    z[0] = -INF;
    z[1] = +INF;
    // The x at which the parabolas of q and site cross. With f equal to 0 at sites 0 and 3 it is 9
    // / 6 = 1.5. It needs q != site, which holds because stored sites are smaller than q.
    const auto intersection = [&](int q, int site) {
        return ((f[q] + static_cast<float>(q * q)) - (f[site] + static_cast<float>(site * site))) /
               static_cast<float>(2 * q - 2 * site);
    };
    for (int q = 1; q < static_cast<int>(n); ++q) {
        float s = intersection(q, v[k]);
        // A crossing at or left of the stretch's start means the last parabola is nowhere lowest
        // any more, so it is dropped and the one before is tried. For f = {0, INF, INF}, site 2
        // meets site 1 at 0, removes it, and the result becomes {0, 1, 4}.
        while (s <= z[k] && k > 0) {
            --k;
            s = intersection(q, v[k]);
        }
        ++k;
        v[k] = static_cast<int16_t>(q);
        z[k] = s;
        z[k + 1] = +INF;
    }
    k = 0;
    for (int q = 0; q < static_cast<int>(n); ++q) {
        // Both q and the bounds ascend, so k never has to go back. The +INF after the last stretch
        // ends the walk.
        while (z[k + 1] < static_cast<float>(q))
            ++k;
        d[q] = static_cast<float>((q - v[k]) * (q - v[k])) + f[v[k]];
    }
}

// Transforms the grid in place, columns first and then rows. The column pass must leave squared
// distances, since the row pass adds its own squares to them; only then is the root taken. The
// line buffers must hold the longer side, and bounds one entry more.
void Impl::edt(std::span<float> grid, unsigned width, unsigned height, std::span<float> lineInput,
               std::span<float> lineOutput, std::span<int16_t> sites, std::span<float> bounds) {
    for (unsigned x = 0; x < width; ++x) {
        for (unsigned y = 0; y < height; ++y)
            lineInput[y] = grid[y * width + x];
        edt1d(lineInput, lineOutput, sites, bounds, height);
        for (unsigned y = 0; y < height; ++y)
            grid[y * width + x] = lineOutput[y];
    }
    for (unsigned y = 0; y < height; ++y) {
        std::copy_n(grid.begin() + y * width, width, lineInput.begin());
        edt1d(lineInput, lineOutput, sites, bounds, width);
        for (unsigned x = 0; x < width; ++x)
            grid[y * width + x] = std::sqrt(lineOutput[x]);
    }
}

// Returns the shared member buffer, which the next call overwrites and which may be longer than
// the field: only the first w * h bytes count, in rows of w without padding. radius must be
// positive.
const std::vector<uint8_t>& Impl::GenerateSDF(const FT_Bitmap& bitmap, int radius, int margin) {
    const unsigned w = bitmap.width + 2 * static_cast<unsigned>(margin);
    const unsigned h = bitmap.rows + 2 * static_cast<unsigned>(margin);
    const std::size_t cells = static_cast<std::size_t>(w) * h;
    if (fieldOutput.size() < cells) {
        const std::size_t floor = static_cast<std::size_t>(2 * margin + 64) * (2 * margin + 128);
        const std::size_t grown = std::max(cells, floor);
        fieldOutput.resize(grown);
        outerField.resize(grown);
        innerField.resize(grown);
    }
    const std::size_t line = std::max<std::size_t>(w, h);
    if (lineInput.size() < line) {
        const std::size_t grown = std::max<std::size_t>(line, 128);
        lineInput.resize(grown);
        lineOutput.resize(grown);
        envelopeSites.resize(grown);
        envelopeBounds.resize(grown + 1);
    }
    // Envelope sites are 16-bit: a line longer than that has no field.
    if (line > 0x7FFF) {
        std::fill_n(fieldOutput.begin(), cells, uint8_t{0});
        return fieldOutput;
    }
    const unsigned pitch = static_cast<unsigned>(std::abs(bitmap.pitch)) >= bitmap.width
                               ? static_cast<unsigned>(std::abs(bitmap.pitch))
                               : bitmap.width;
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * w + x;
            // The lower bounds also keep the unsigned subtractions y - margin and x - margin below
            // from wrapping.
            const bool inside = y >= static_cast<unsigned>(margin) && y < margin + bitmap.rows &&
                                x >= static_cast<unsigned>(margin) && x < margin + bitmap.width;
            if (!inside) {
                outerField[at] = INF;
                innerField[at] = 0.0f;
                continue;
            }
            const uint8_t byte = bitmap.buffer[static_cast<std::size_t>(y - margin) * pitch + (x - margin)];
            const double a = byte / 255.0;
            if (byte == 255) {
                outerField[at] = 0.0f;
                innerField[at] = INF;
            } else if (byte == 0) {
                outerField[at] = INF;
                innerField[at] = 0.0f;
            } else {
                // A partly covered pixel starts with a subpixel distance to the edge, assumed at
                // half coverage. Byte 51 gives a = 0.2, so outer is 0.3² = 0.09 and inner is 0.
                outerField[at] = static_cast<float>(std::pow(std::max(0.5 - a, 0.0), 2.0));
                innerField[at] = static_cast<float>(std::pow(std::max(a - 0.5, 0.0), 2.0));
            }
        }
    }
    edt(std::span(outerField).first(cells), w, h, lineInput, lineOutput, envelopeSites, envelopeBounds);
    edt(std::span(innerField).first(cells), w, h, lineInput, lineOutput, envelopeSites, envelopeBounds);
    for (std::size_t i = 0; i < cells; ++i) {
        const float difference = outerField[i] - innerField[i];
        // The edge maps to the middle of the byte range, inside to higher values. With radius 15,
        // a difference of 0 gives 127.5, rounded to 128; +3 gives 102; -15 gives 255 and +15 gives
        // 0. Clamping comes before the cast because distances may exceed the radius.
        const double value = 255.0 - 255.0 * (static_cast<double>(difference) / (2.0 * radius) + 0.5);
        fieldOutput[i] = static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
    }
    return fieldOutput;
}

}  // namespace BV::Diorel::Infrastructure
