#pragma once
// Little-endian 32-bit fields written to and read from the blobs' byte strings. Reads are
// bounded by the buffer: a field or payload past its end throws RecordTruncated,
// which each public reader turns into its own failure message.

#include <cstddef>
#include <cstdint>
#include <string>

namespace BV::Ombrels::Common::Records {

struct RecordTruncated {};

void appendUInt32(std::string& out, uint32_t value);
inline void appendInt32(std::string& out, int32_t value) { appendUInt32(out, static_cast<uint32_t>(value)); }
void padToFour(std::string& out);
inline std::size_t roundUpToFour(std::size_t value) { return (value + 3) & ~std::size_t{3}; }

class ByteReader {
public:
    ByteReader(const unsigned char* buffer, std::size_t size, std::size_t offset)
        : buffer_(buffer), size_(size), offset_(offset) {}

    uint32_t readUInt32();
    int32_t readInt32() { return static_cast<int32_t>(readUInt32()); }
    // The next `count` bytes, checked to lie inside the buffer.
    const unsigned char* take(std::size_t count);
    // Skips to the next multiple of four from `recordStart`.
    void alignFrom(std::size_t recordStart);

    std::size_t offset() const { return offset_; }
    std::size_t size() const { return size_; }
    const unsigned char* buffer() const { return buffer_; }

private:
    const unsigned char* buffer_;
    std::size_t size_;
    std::size_t offset_;
};

}  // namespace BV::Ombrels::Common::Records
