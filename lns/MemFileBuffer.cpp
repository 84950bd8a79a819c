#include "lns/internal/MemFileBuffer.h"

#include <sys/types.h>

#include <exception>

#include "Src/Common/IO/MemFile.h"

namespace {

void runOnce(LNS::ReleaseCallback& callback) {
    if (!callback)
        return;
    LNS::ReleaseCallback taken = std::move(callback);
    callback = nullptr;
    try {
        taken();
    } catch (...) {
    }
}

struct BufferStream {
    LNS::BufferPtr buffer;
    LNS::ReleaseCallback onClose;
};

ssize_t bufferRead(void* cookie, char* destination, size_t count) {
    auto* stream = static_cast<BufferStream*>(cookie);
    if (!destination || count == 0)
        return 0;
    try {
        std::size_t before = stream->buffer->getPosition();
        stream->buffer->read(destination, count);
        std::size_t after = stream->buffer->getPosition();
        return after > before ? static_cast<ssize_t>(after - before) : 0;
    } catch (const std::exception&) {
        // A corrupt compressed entry surfaces as a read error, not an exception
        // crossing the C library.
        return -1;
    }
}

// Offsets follow stdio: SEEK_END counts forward from the end, so -n lands n
// bytes before it. The target is computed here and handed to the buffer as an
// absolute seek; a target past the end stops at the end.
int bufferSeek(void* cookie, off64_t* offset, int whence) {
    auto* stream = static_cast<BufferStream*>(cookie);
    LNS::IBuffer& buffer = *stream->buffer;
    try {
        const auto size = static_cast<off64_t>(buffer.getSize());
        off64_t base;
        switch (whence) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = static_cast<off64_t>(buffer.getPosition()); break;
            case SEEK_END: base = size; break;
            default: return -1;
        }
        off64_t target = base + *offset;
        if (target < 0)
            return -1;
        if (target >= size)
            buffer.seek(0, 2);
        else if (target != static_cast<off64_t>(buffer.getPosition()))
            buffer.seek(static_cast<std::size_t>(target), 0);
        *offset = static_cast<off64_t>(buffer.getPosition());
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int bufferClose(void* cookie) {
    auto* stream = static_cast<BufferStream*>(cookie);
    runOnce(stream->onClose);
    delete stream;
    return 0;
}

}  // namespace

namespace MemFileBuffer {

FILE* memFileRead(LNS::BufferPtr buffer, LNS::ReleaseCallback onClose) {
    if (!buffer)
        return nullptr;
    auto* stream = new BufferStream{std::move(buffer), std::move(onClose)};
    FILE* file = BV::MemFile::openReadStream(stream, {bufferRead, nullptr, bufferSeek, bufferClose});
    if (!file) {
        stream->onClose = nullptr;
        delete stream;
    }
    return file;
}

}  // namespace MemFileBuffer
