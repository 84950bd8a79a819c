/*
 * Exposes an owned byte vector as the whole get area of a stream buffer, so reads need no refill
 * and a seek just moves the read pointer.
 */
#include "src/OE/Common/Utility/MemoryStream.h"

namespace OE {

MemoryStreamBuffer::MemoryStreamBuffer(std::vector<char> bytes) : bytes_(std::move(bytes)) {
    char* begin = bytes_.data();
    setg(begin, begin, begin + bytes_.size());
}

MemoryStreamBuffer::pos_type MemoryStreamBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                         std::ios_base::openmode) {
    off_type base = 0;
    if (direction == std::ios_base::cur)
        base = gptr() - eback();
    else if (direction == std::ios_base::end)
        base = egptr() - eback();
    // With 4 bytes and the pointer at 2, an offset of -3 from cur gives -1 and is refused, while a
    // target of 4, the end itself, is accepted.
    const off_type target = base + offset;
    if (target < 0 || target > egptr() - eback())
        return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

MemoryStreamBuffer::pos_type MemoryStreamBuffer::seekpos(pos_type position, std::ios_base::openmode mode) {
    return seekoff(off_type(position), std::ios_base::beg, mode);
}

MemoryStream::MemoryStream(std::vector<char> bytes) : std::istream(nullptr), buffer_(std::move(bytes)) {
    // The istream base is constructed before buffer_, so the buffer is attached here; rdbuf also
    // clears the badbit that the null buffer had set.
    rdbuf(&buffer_);
}

}  // namespace OE
