#pragma once
// The package's abstract byte stream. A default-constructed BinaryStream is a null
// stream: it refuses reading and writing and transfers nothing.

#include <cstddef>

#include "Src/BrevantTracking/Data/Object.h"

namespace BV::IO {

enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

class BinaryStream : public Object {
    BV_OBJECT_HANDLE(BinaryStream, Object)

public:
    BinaryStream();

    virtual bool canRead() const;
    virtual bool canWrite() const;
    virtual void flush();
    virtual void close();
    // Whole items moved, as fread and fwrite count them.
    virtual std::size_t readBuffer(void* buffer, std::size_t itemSize, std::size_t count);
    virtual std::size_t writeBuffer(void const* buffer, std::size_t itemSize, std::size_t count);
};

}  // namespace BV::IO
