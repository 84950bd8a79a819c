#include "Src/Common/IO/MemFile.h"

#include <sys/types.h>

#include <cstring>
#include <new>

namespace BV {
namespace {

struct MemStream {
    const unsigned char* data;
    std::size_t size;
    std::size_t position = 0;
    bool ownsData;
    MemFile::OnClose onClose;
};

ssize_t readMem(void* cookie, char* buffer, std::size_t count) {
    auto* stream = static_cast<MemStream*>(cookie);
    std::size_t available = stream->size - stream->position;
    std::size_t n = count < available ? count : available;
    if (n > 0)
        std::memcpy(buffer, stream->data + stream->position, n);
    stream->position += n;
    return static_cast<ssize_t>(n);
}

int seekMem(void* cookie, off64_t* offset, int whence) {
    auto* stream = static_cast<MemStream*>(cookie);
    long double base;  // wide enough that no offset overflows before clamping
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<long double>(stream->position); break;
        case SEEK_END: base = static_cast<long double>(stream->size); break;
        default: return -1;
    }
    long double target = base + static_cast<long double>(*offset);
    if (target < 0)
        target = 0;
    else if (target > static_cast<long double>(stream->size))
        target = static_cast<long double>(stream->size);
    stream->position = static_cast<std::size_t>(target);
    *offset = static_cast<off64_t>(stream->position);
    return 0;
}

int closeMem(void* cookie) {
    auto* stream = static_cast<MemStream*>(cookie);
    if (stream->ownsData)
        delete[] stream->data;
    if (stream->onClose) {
        MemFile::OnClose callback = std::move(stream->onClose);
        try {
            callback();
        } catch (...) {
            // fclose cannot report it; the stream is gone either way.
        }
    }
    delete stream;
    return 0;
}

}  // namespace

FILE* MemFile::openReadStream(void* cookie, const cookie_io_functions_t& functions) {
    FILE* file = fopencookie(cookie, "rb", functions);
    // Unbuffered: every read reaches the cookie, and no second copy of the
    // bytes sits in a stdio buffer.
    if (file)
        std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

FILE* MemFile::memFileRead(const void* data, std::size_t size, bool ownsData, OnClose onClose) {
    if (!data)
        return nullptr;
    auto* stream = new MemStream{static_cast<const unsigned char*>(data), size, 0, ownsData, std::move(onClose)};
    cookie_io_functions_t functions{};
    functions.read = &readMem;
    functions.seek = &seekMem;
    functions.close = &closeMem;
    FILE* file = openReadStream(stream, functions);
    if (!file)
        closeMem(stream);  // ownership was handed over: release as a close would
    return file;
}

}  // namespace BV
