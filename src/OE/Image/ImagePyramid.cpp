/*
 * Keeps a stack of ever smaller grey images and fills each level from the one above it with a box,
 * four-tap or Gaussian filter. The caller fills level 0 and then calls Update, which works
 * downwards because each level is the source of the next. Saving a pyramid stores the header and
 * level 0, and loading allocates the other levels and recomputes them. Single levels can also be
 * moved out to a file and back; while one is out its slot is null, and functions that need its
 * pixels throw. Records read from a stream are checked before their sizes are used.
 */
#include "src/OE/Image/ImagePyramid.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "src/OE/Common/Serialise.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Image/ImageConversions.h"

namespace OE {
namespace {

// Each output is the truncated mean of a 2 x 2 source block: 10, 20, 30 and 41 add up to 101 and
// give 25. The source must be at least twice the destination in both directions, as there is no
// border handling.
void box2x2(const Image<unsigned char, 1>& s, Image<unsigned char, 1>& d) {
    for (int y = 0; y < d.height; ++y) {
        const unsigned char* r0 = s.Row(2 * y);
        const unsigned char* r1 = s.Row(2 * y + 1);
        unsigned char* out = d.Row(y);
        int x = 0;
#if defined(__SSE2__)
        // Eight outputs from sixteen source columns of both rows.
        const __m128i lowBytes = _mm_set1_epi16(0x00ff);
        for (; x + 8 <= d.width; x += 8) {
            // Each 16-bit lane holds two neighbouring columns, the even one in its low byte and
            // the odd one in its high byte. The mask and the shift separate them, and four bytes
            // add up to at most 1020, so a lane cannot overflow.
            const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 2 * x));
            const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 2 * x));
            const __m128i sum =
                _mm_add_epi16(_mm_add_epi16(_mm_and_si128(top, lowBytes), _mm_srli_epi16(top, 8)),
                              _mm_add_epi16(_mm_and_si128(bottom, lowBytes), _mm_srli_epi16(bottom, 8)));
            const __m128i mean = _mm_srli_epi16(sum, 2);
            // Means are at most 255, so the pack does not saturate; just the low eight bytes are
            // stored.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(mean, mean));
        }
#endif
        // Takes the columns left over from the vector loop, or the whole row without SSE2, with
        // the same truncation.
        for (; x < d.width; ++x)
            out[x] = static_cast<unsigned char>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) >> 2);
    }
}

// Weights 1, 3, 3, 1 in both directions, centred between the two source pixels that an output
// replaces. Rows and columns outside the source repeat the nearest edge.
void fourTap(const Image<unsigned char, 1>& s, Image<unsigned char, 1>& d) {
    const int lastRow = s.height - 1;
    const int lastColumn = s.width - 1;
    for (int y = 0; y < d.height; ++y) {
        const unsigned char* rows[4] = {s.Row(std::max(2 * y - 1, 0)), s.Row(2 * y), s.Row(2 * y + 1),
                                        s.Row(std::min(2 * y + 2, lastRow))};
        // Vertical sum of one source column, with weights that add up to 8.
        auto column = [&](int c) { return rows[0][c] + 3 * rows[1][c] + 3 * rows[2][c] + rows[3][c]; };
        unsigned char* out = d.Row(y);
        // Sliding window of vertical sums over source columns 2x-1 .. 2x+2.
        int window[4] = {0, 0, 0, 0};
        if (d.width > 0) {
            // For x = 0 the window covers columns -1 to 2; column -1 repeats column 0.
            window[0] = column(0);
            window[1] = column(0);
            window[2] = column(1);
            window[3] = column(std::min(2, lastColumn));
        }
        for (int x = 0; x < d.width; ++x) {
            if (x > 0) {
                // The window moves two columns a step, so its last two sums become the first two.
                // From x = 0 to x = 1 it goes from columns -1..2 to 1..4, and two new sums are
                // computed.
                window[0] = window[2];
                window[1] = window[3];
                window[2] = column(2 * x + 1);
                window[3] = column(std::min(2 * x + 2, lastColumn));
            }
            // The total weight is 8 * 8 = 64, so adding 32 before the shift rounds to nearest.
            // Flat 200 gives column sums of 1600, then 12800 + 32, and 200 after the shift.
            out[x] = static_cast<unsigned char>((window[0] + 3 * window[1] + 3 * window[2] + window[3] + 32) >> 6);
        }
    }
}

// Blurs at full source size and then keeps the even rows and columns. The blurred image must have
// the source's size or the blur throws.
void gaussian(const Image<unsigned char, 1>& s, Image<unsigned char, 1>& d, Image<unsigned char, 1>& blurred,
              std::vector<unsigned char>& horizontalPass) {
    ImageGaussianBlur(s, blurred, horizontalPass);
    for (int y = 0; y < d.height; ++y) {
        const unsigned char* in = blurred.Row(2 * y);
        unsigned char* out = d.Row(y);
        for (int x = 0; x < d.width; ++x)
            out[x] = in[2 * x];
    }
}

void logError(const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, __FILE__, "ReadImageRecord", __LINE__, text);
}

}  // namespace

ImagePyramid::ImagePyramid(int w, int h, int n, FilterType filter)
    : width(w), height(h), numLevels(n), filterType(filter) {
    if (w < 0 || h < 0 || n < 0)
        throw std::invalid_argument("ImagePyramid: negative size or level count");
    // The new levels hold uninitialised pixels until the caller fills level 0 and runs Update.
    allocateLevels(0);
}

// Copies the pixels of each level, and throws if one is unloaded. The blur's working buffers are
// not copied; Update makes them again when needed.
ImagePyramid::ImagePyramid(const ImagePyramid& other)
    : width(other.width), height(other.height), numLevels(other.numLevels), filterType(other.filterType) {
    for (int level = 0; level < other.numLevels; ++level) {
        other.requireLoaded(level);
        levels.push_back(std::make_unique<Image<unsigned char, 1>>(*other.levels[level]));
    }
}

// A refused record returns early with no levels, so IsLevelLoaded(0) tells whether loading worked.
ImagePyramid::ImagePyramid(SerialiseReader& reader) {
    std::int32_t w = 0, h = 0, n = 0, filter = 0;
    // The order of the fields must match Serialise.
    const bool header = reader.Read(w) && reader.Read(h) && reader.Read(n) && reader.Read(filter);
    if (!header || w < 0 || h < 0 || n < 1 || n > SerialiseLimits::MAX_PYRAMID_LEVELS) {
        logError(formatToString("Refused pyramid record: %d x %d, %d levels\n", w, h, n));
        return;
    }
    std::unique_ptr<Image<unsigned char, 1>> base = ReadImageRecord<1>(reader, "pyramid level");
    if (!base || base->width != w || base->height != h) {
        // A null base has already been logged by ReadImageRecord, so just the size mismatch is
        // reported here.
        if (base)
            logError(formatToString("Refused pyramid record: level 0 is %d x %d, not %d x %d\n", base->width,
                                    base->height, w, h));
        return;
    }
    width = w;
    height = h;
    numLevels = n;
    filterType = static_cast<FilterType>(filter);
    // Level 0 keeps its rows tight, as every level of a pyramid does.
    auto tight = std::make_unique<Image<unsigned char, 1>>(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(tight->Row(y), base->Row(y), static_cast<std::size_t>(w));
    // Level 0 has to be in place before allocateLevels(1), which appends the later levels behind
    // it.
    levels.push_back(std::move(tight));
    allocateLevels(1);
    // The record carries no lower levels, so they are computed from level 0.
    Update();
}

ImagePyramid::~ImagePyramid() = default;

void ImagePyramid::allocateLevels(int from) {
    int w = width;
    int h = height;
    // Counts from level 0 even when from is higher, because each size is derived from the one
    // before it; levels below from are sized but not appended.
    for (int level = 0; level < numLevels; ++level) {
        if (level >= from)
            levels.push_back(std::make_unique<Image<unsigned char, 1>>(w, h));
        w = NextLevelSize(w);
        h = NextLevelSize(h);
    }
}

// Covers both a level number out of range and a level whose pixels were unloaded.
void ImagePyramid::requireLoaded(int level) const {
    if (level < 0 || level >= static_cast<int>(levels.size()) || !levels[level])
        throw std::out_of_range("ImagePyramid: level " + std::to_string(level) + " is missing or unloaded");
}

bool ImagePyramid::IsLevelLoaded(int level) const {
    return level >= 0 && level < static_cast<int>(levels.size()) && levels[level];
}

void ImagePyramid::Serialise(SerialiseWriter& writer) const {
    // Checked before the first write, so a missing level 0 does not leave half a record.
    requireLoaded(0);
    writer.Write(width);
    writer.Write(height);
    writer.Write(numLevels);
    writer.Write(static_cast<std::int32_t>(filterType));
    WriteImageRecord<1>(writer, *levels[0]);
}

void ImagePyramid::Update() {
    for (int level = 1; level < numLevels; ++level) {
        // Both levels must be loaded. A missing one throws after the levels before it have been
        // refreshed.
        requireLoaded(level - 1);
        requireLoaded(level);
        const Image<unsigned char, 1>& source = *levels[level - 1];
        Image<unsigned char, 1>& destination = *levels[level];
        switch (filterType) {
            case FourTap: fourTap(source, destination); break;
            case Gaussian: {
                // The slot is taken by reference so a new buffer stays in it. It is keyed by the
                // source level and remade when the size differs, so repeated updates reuse it.
                std::unique_ptr<Image<unsigned char, 1>>& blurred = blurredLevel(level - 1);
                if (!blurred || blurred->width != source.width || blurred->height != source.height)
                    blurred = std::make_unique<Image<unsigned char, 1>>(source.width, source.height);
                gaussian(source, destination, *blurred, horizontalPass_);
                break;
            }
            // Any other filter value, including an unknown one from a record, uses the box filter.
            default: box2x2(source, destination); break;
        }
    }
}

std::unique_ptr<Image<unsigned char, 1>>& ImagePyramid::blurredLevel(int level) {
    // Growing the vector can move its slots, so a reference returned earlier must not be kept
    // across calls. New slots start out null.
    if (blurred_.size() <= static_cast<std::size_t>(level))
        blurred_.resize(static_cast<std::size_t>(level) + 1);
    return blurred_[static_cast<std::size_t>(level)];
}

// The reference is valid until that level is unloaded or reloaded.
Image<unsigned char, 1>& ImagePyramid::GetLevelImage(int level) {
    requireLoaded(level);
    return *levels[level];
}

const Image<unsigned char, 1>& ImagePyramid::GetLevelImage(int level) const {
    requireLoaded(level);
    return *levels[level];
}

// Puts level 0 on top and the lower levels side by side beneath it. The strip is as high as level
// 1, its tallest picture, and the widths of the lower levels must together fit the width of level
// 0. Every level has to be loaded.
Image<unsigned char, 1> ImagePyramid::GetTiledImage() const {
    requireLoaded(0);
    const int lowerHeight = numLevels > 1 ? GetLevelImage(1).height : 0;
    Image<unsigned char, 1> tiled(width, height + lowerHeight);
    // Fresh pixels are uninitialised, so the gaps beside and below the small levels are cleared to
    // black.
    if (tiled.data)
        std::memset(tiled.data, 0, static_cast<std::size_t>(tiled.stride) * tiled.height);
    auto paste = [&](const Image<unsigned char, 1>& image, int left, int top) {
        for (int y = 0; y < image.height; ++y)
            std::memcpy(tiled.Row(top + y) + left, image.Row(y), static_cast<std::size_t>(image.width));
    };
    paste(*levels[0], 0, 0);
    int column = 0;
    for (int level = 1; level < numLevels; ++level) {
        const Image<unsigned char, 1>& image = GetLevelImage(level);
        paste(image, column, height);
        // Lower levels 320, 160 and 80 wide start at columns 0, 320 and 480.
        column += image.width;
    }
    return tiled;
}

void ImagePyramid::UnloadLevelData(int level, const std::string& path) {
    requireLoaded(level);
    {
        // The inner block ends the writer's life before the pixels are dropped.
        SerialiseWriter writer(path, 1);
        WriteImageRecord<1>(writer, *levels[level]);
    }
    levels[level].reset();
}

void ImagePyramid::ReloadLevelData(int level, const std::string& path) {
    if (level < 0 || level >= static_cast<int>(levels.size()))
        throw std::out_of_range("ImagePyramid: level " + std::to_string(level) + " is out of range");
    // The old pixels go first, so a failed reload leaves the level unloaded.
    levels[level].reset();
    SerialiseReader reader(path);
    std::unique_ptr<Image<unsigned char, 1>> image = ReadImageRecord<1>(reader, "pyramid level");
    // Repeats the size steps of allocateLevels to find what this level must measure; a record of
    // another size is refused.
    int w = width;
    int h = height;
    for (int k = 0; k < level; ++k) {
        w = NextLevelSize(w);
        h = NextLevelSize(h);
    }
    if (image && (image->width != w || image->height != h)) {
        logError(formatToString("Refused pyramid level %d: %d x %d, not %d x %d\n", level, image->width, image->height,
                                w, h));
        return;
    }
    // A failed read arrives here as null and is stored as an unloaded level.
    levels[level] = std::move(image);
}

// Writes width, height and stride, then the rows as one block with their padding. An image without
// a buffer is stored as the header alone.
template <int C>
void WriteImageRecord(SerialiseWriter& writer, const Image<unsigned char, C>& image) {
    writer.Write(image.width);
    writer.Write(image.height);
    writer.Write(image.stride);
    if (image.data)
        writer.stream->write(reinterpret_cast<const char*>(image.data),
                             static_cast<std::streamsize>(image.stride) * image.height);
}

template <int C>
std::unique_ptr<Image<unsigned char, C>> ReadImageRecord(SerialiseReader& reader, const char* what) {
    std::int32_t w = 0, h = 0, stride = 0;
    if (!(reader.Read(w) && reader.Read(h) && reader.Read(stride))) {
        logError(formatToString("Refused %s record: it is cut short\n", what));
        return nullptr;
    }
    // The header's numbers are checked before they size an allocation; no value means the record
    // is refused.
    const std::optional<std::int64_t> bytes = CheckedImageBytes(reader, w, h, stride, C, what);
    if (!bytes)
        return nullptr;
    auto image = std::make_unique<Image<unsigned char, C>>(w, h, stride);
    if (*bytes > 0)
        reader.stream->read(reinterpret_cast<char*>(image->data), static_cast<std::streamsize>(*bytes));
    // A stream that ends early enters a failed state, and the partly filled image is discarded.
    if (!*reader.stream) {
        logError(formatToString("Refused %s record: it is cut short\n", what));
        return nullptr;
    }
    return image;
}

// The template bodies live in this source file, so other files can link against just these one and
// two channel versions.
template void WriteImageRecord<1>(SerialiseWriter&, const Image<unsigned char, 1>&);
template void WriteImageRecord<2>(SerialiseWriter&, const Image<unsigned char, 2>&);
template std::unique_ptr<Image<unsigned char, 1>> ReadImageRecord<1>(SerialiseReader&, const char*);
template std::unique_ptr<Image<unsigned char, 2>> ReadImageRecord<2>(SerialiseReader&, const char*);

}  // namespace OE
