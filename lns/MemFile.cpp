/*
 * Wraps a memory block or an IBuffer in a read-only stdio stream through glibc's fopencookie. Each
 * memFileRead allocates a small state object and passes it as the cookie, and the C library hands
 * that cookie back to the read, seek and close callbacks. The state lives until the close callback
 * deletes it, so fclose is what ends the stream and runs onClose. The write slot is left null, and
 * no exception thrown by a buffer or by onClose may pass through the C library's frames.
 */
#include "lns/MemFile.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// The callback is moved out and cleared before it is called, so a second or nested call finds
// nothing to run. Whatever it throws is dropped, because the callers are close functions that the
// C library invokes.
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

struct MemoryStream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    bool ownsData;
    LNS::ReleaseCallback onClose;
};

ssize_t memoryRead(void* cookie, char* destination, size_t count) {
    auto* stream = static_cast<MemoryStream*>(cookie);
    if (stream->position >= stream->size)
        return 0;
    std::size_t n = std::min(count, stream->size - stream->position);
    std::memcpy(destination, stream->data + stream->position, n);
    stream->position += n;
    return static_cast<ssize_t>(n);
}

// Targets outside the block are clamped instead of refused: with size 10, SEEK_END and -20 ends at
// 0, while SEEK_SET and 25 ends at 10. The position reached is written back through offset, as
// fopencookie requires.
int memorySeek(void* cookie, off64_t* offset, int whence) {
    auto* stream = static_cast<MemoryStream*>(cookie);
    off64_t base;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<off64_t>(stream->position);
        break;
    case SEEK_END:
        base = static_cast<off64_t>(stream->size);
        break;
    default:
        return -1;
    }
    off64_t target = base + *offset;
    target = std::clamp<off64_t>(target, 0, static_cast<off64_t>(stream->size));
    stream->position = static_cast<std::size_t>(target);
    *offset = target;
    return 0;
}

int memoryClose(void* cookie) {
    auto* stream = static_cast<MemoryStream*>(cookie);
    // An owned block is gone before onClose runs, so the callback must not read the data.
    if (stream->ownsData)
        delete[] stream->data;
    runOnce(stream->onClose);
    delete stream;
    return 0;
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
        // The count comes from how far the position moved: 100 before and 130 after reports 30
        // bytes, even if more were asked for. No movement reports 0, which stdio takes as the end
        // of the file.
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
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<off64_t>(buffer.getPosition());
            break;
        case SEEK_END:
            base = size;
            break;
        default:
            return -1;
        }
        off64_t target = base + *offset;
        // Unlike memorySeek, a target before the start fails and leaves the position alone: size
        // 10 with SEEK_END and -20 gives -10.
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

// glibc serves an unbuffered cookie stream one byte per callback, which makes
// every large fread crawl; a small stdio buffer keeps reads in big callbacks.
constexpr std::size_t STREAM_BUFFER_BYTES = 16 * 1024;

// On a null result the cookie still belongs to the caller, since there is no stream to call its
// close function.
FILE* openReadStream(void* cookie, cookie_io_functions_t functions) {
    FILE* file = fopencookie(cookie, "rb", functions);
    if (file)
        std::setvbuf(file, nullptr, _IOFBF, STREAM_BUFFER_BYTES);
    return file;
}

}  // namespace

namespace MemFile {

FILE* memFileRead(const void* data, std::size_t size, bool ownsData, LNS::ReleaseCallback onClose) {
    if (!data)
        return nullptr;
    auto* stream = new MemoryStream{static_cast<const std::uint8_t*>(data), size, 0, ownsData, std::move(onClose)};
    FILE* file = openReadStream(stream, {memoryRead, nullptr, memorySeek, memoryClose});
    // Closing by hand frees an owned block and runs onClose, so past the null check above both are
    // used up whether or not a stream comes back.
    if (!file)
        memoryClose(stream);
    return file;
}

}  // namespace MemFile

namespace MemFileBuffer {

FILE* memFileRead(LNS::BufferPtr buffer, LNS::ReleaseCallback onClose) {
    if (!buffer)
        return nullptr;
    auto* stream = new BufferStream{std::move(buffer), std::move(onClose)};
    FILE* file = openReadStream(stream, {bufferRead, nullptr, bufferSeek, bufferClose});
    if (!file) {
        // The callback is dropped without running, so a null result here means onClose never
        // fired.
        stream->onClose = nullptr;
        delete stream;
    }
    return file;
}

}  // namespace MemFileBuffer
