#pragma once
// The picture size a PNG or JPEG file states in its header, read without
// decoding, so that a damaged or hostile file claiming a huge picture is
// refused before a decoder allocates for it.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace BV {

struct StatedPictureSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The width and height of the header at the start of bytes; nothing when the
// bytes begin neither a PNG nor a JPEG, or the header is cut short.
std::optional<StatedPictureSize> statedPictureSize(const unsigned char* bytes, std::size_t count);

}  // namespace BV
