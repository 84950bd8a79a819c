/*
 * Walks a position through borrowed bytes, which must outlive the stream and the pointers it hands
 * out. Each move is checked first so that the position never passes the size, and a refused move
 * leaves it where it was.
 */
#pragma once
// A bounds-checked read cursor over bytes it does not own.

#include <cstdint>
#include <cstring>

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Serialization::Infrastructure {

class MemoryStream {
public:
    MemoryStream() = default;
    MemoryStream(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }
    uint64_t position() const { return position_; }
    uint64_t remaining() const { return size_ - position_; }
    const uint8_t* current() const { return data_ + position_; }
    void seek(uint64_t position) {
        if (position > size_)
            throw Exception("out of range");
        position_ = position;
    }
    // Takes n bytes; "bad access" when fewer remain.
    const uint8_t* take(uint64_t n) {
        // Subtracting cannot wrap, while position_ + n could for a huge n. At position 8 of 10,
        // taking 4 fails because 4 > 2.
        if (n > size_ - position_)
            throw Exception("bad access");
        const uint8_t* at = data_ + position_;
        position_ += n;
        return at;
    }
    void skip(uint64_t n, const char* message) {
        if (n > size_ - position_)
            throw Exception(message);
        position_ += n;
    }
    template <typename T>
    T readPod() {
        T value;
        // Copied bytewise since the position may not be aligned for T; the bytes are taken in the
        // machine's own order.
        std::memcpy(&value, take(sizeof(T)), sizeof(T));
        return value;
    }

private:
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
};

}  // namespace BV::Diorel::Serialization::Infrastructure
