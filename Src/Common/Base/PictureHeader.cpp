#include "Src/Common/Base/PictureHeader.h"

#include <cstring>

namespace BV {

namespace {

constexpr unsigned char PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::int64_t bigEndian16(const unsigned char* bytes) { return std::int64_t{bytes[0]} << 8 | bytes[1]; }

std::int64_t bigEndian32(const unsigned char* bytes) { return bigEndian16(bytes) << 16 | bigEndian16(bytes + 2); }

// The first frame header (SOFn) after the start marker, walking the segments.
std::optional<StatedPictureSize> jpegSize(const unsigned char* bytes, std::size_t count) {
    std::size_t at = 2;
    while (at + 9 <= count && bytes[at] == 0xff) {
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd9)) {  // markers without a length
            at += 2;
            continue;
        }
        // 0xc4, 0xc8 and 0xcc share the range but are tables, not frames.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            return StatedPictureSize{bigEndian16(bytes + at + 7), bigEndian16(bytes + at + 5)};
        at += 2 + static_cast<std::size_t>(bigEndian16(bytes + at + 2));
    }
    return std::nullopt;
}

}  // namespace

std::optional<StatedPictureSize> statedPictureSize(const unsigned char* bytes, std::size_t count) {
    if (count >= 24 && std::memcmp(bytes, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0 &&
        std::memcmp(bytes + 12, "IHDR", 4) == 0)
        return StatedPictureSize{bigEndian32(bytes + 16), bigEndian32(bytes + 20)};
    if (count >= 4 && bytes[0] == 0xff && bytes[1] == 0xd8)
        return jpegSize(bytes, count);
    return std::nullopt;
}

}  // namespace BV
