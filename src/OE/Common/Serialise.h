#pragma once
// The container of the vision types' binary records: a 4-byte version, then
// the records back to back as raw host-order values. Opening failures are
// logged once and never thrown; a failed writer ignores its writes and a
// failed or exhausted reader leaves the targets as they were.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

namespace OE {

// Caps on sizes read from records, one place for every reader.
namespace SerialiseLimits {
constexpr std::int32_t MAX_IMAGE_SIDE = 1 << 15;
constexpr std::int64_t MAX_IMAGE_BYTES = std::int64_t{1} << 28;
constexpr std::int32_t MAX_PYRAMID_LEVELS = 16;
}  // namespace SerialiseLimits

// A get area over a caller's memory block, which it does not own.
class MemoryBuf : public std::streambuf {
public:
    MemoryBuf(const char* data, std::size_t size);
    ~MemoryBuf() override = default;
    std::streamsize Remaining() const { return egptr() - gptr(); }
};

class SerialiseWriter {
public:
    SerialiseWriter(const std::string& path, int version);
    virtual ~SerialiseWriter();

    template <class T>
    void Write(const T& value) {
        stream->write(reinterpret_cast<const char*>(&value), sizeof(T));
    }

    std::unique_ptr<std::ostream> stream;
};

class SerialiseReader {
public:
    explicit SerialiseReader(const std::string& path);
    SerialiseReader(const char* data, std::size_t size);
    virtual ~SerialiseReader();

    // Reads sizeof(T) bytes into value; false when they are not all there, the bytes
    // that were there written and the rest of value as it was.
    template <class T>
    bool Read(T& value) {
        stream->read(reinterpret_cast<char*>(&value), sizeof(T));
        return static_cast<bool>(*stream);
    }

    // Bytes between the read position and the end of the source.
    std::int64_t BytesLeft();

    std::int32_t version = 0;
    std::unique_ptr<std::istream> stream;
    std::unique_ptr<MemoryBuf> memoryBuffer;
};

// The byte size of an image record's pixels (height rows of stride bytes),
// when width, height and stride make sense for `channels` bytes per pixel
// and fit the bytes left in the reader and the limits; otherwise logs one
// error line naming `what` and gives nothing.
std::optional<std::int64_t> CheckedImageBytes(SerialiseReader& reader, std::int32_t width, std::int32_t height,
                                              std::int32_t stride, int channels, const char* what);

}  // namespace OE
