#pragma once
// A growable in-memory stream with a position; always readable and writable.

#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryStream.h"

namespace BV::IO {

class MemoryStream : public BinaryStream {
    BV_OBJECT_HANDLE(MemoryStream, BinaryStream)

public:
    MemoryStream();
    MemoryStream(void const* bytes, int length);
    explicit MemoryStream(char const* text);

    bool canRead() const override { return true; }
    bool canWrite() const override { return true; }
    std::size_t readBuffer(void* buffer, std::size_t itemSize, std::size_t count) override;
    std::size_t writeBuffer(void const* buffer, std::size_t itemSize, std::size_t count) override;

    void rewind();
    unsigned char* data();
    unsigned char const* data() const;
    std::size_t size() const;
    std::int64_t position() const;
    bool seek(std::int64_t offset, SeekOrigin origin);
};

}  // namespace BV::IO
