#pragma once
// A read or write buffer in front of another stream. Requests at least as large as the
// buffer bypass it. Destroying it writes nothing: a writer calls flush or close.

#include "Src/BrevantTracking/IO/BinaryStream.h"

namespace BV::IO {

class BufferedStream : public BinaryStream {
    BV_OBJECT_HANDLE(BufferedStream, BinaryStream)

public:
    BufferedStream(BinaryStream const& inner, std::size_t bufferSize);

    bool canRead() const override;
    bool canWrite() const override;
    void flush() override;
    // Writes out waiting bytes, frees the buffer and drops (does not close) the inner stream.
    void close() override;
    std::size_t readBuffer(void* buffer, std::size_t itemSize, std::size_t count) override;
    std::size_t writeBuffer(void const* buffer, std::size_t itemSize, std::size_t count) override;
};

}  // namespace BV::IO
