#include "Src/Common/IO/MemFile.h"

#include <sys/types.h>

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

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

// The caller's cookie and functions behind a stream made here, and the stream, so that a read
// can reach the cookie without stdio.
struct Bridge {
    void* cookie;
    cookie_io_functions_t functions;
    FILE* file = nullptr;
};

struct Bridges {
    std::mutex mutex;
    std::unordered_map<FILE*, Bridge*> byFile;
};

// Never destroyed: a stream may be closed during the program's exit, after static destruction.
Bridges& bridges() {
    static auto* table = new Bridges();
    return *table;
}

Bridge* bridgeOf(FILE* file) {
    Bridges& table = bridges();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.byFile.find(file);
    return found == table.byFile.end() ? nullptr : found->second;
}

ssize_t bridgeRead(void* cookie, char* buffer, std::size_t count) {
    auto* bridge = static_cast<Bridge*>(cookie);
    return bridge->functions.read ? bridge->functions.read(bridge->cookie, buffer, count) : -1;
}

int bridgeSeek(void* cookie, off64_t* offset, int whence) {
    auto* bridge = static_cast<Bridge*>(cookie);
    return bridge->functions.seek ? bridge->functions.seek(bridge->cookie, offset, whence) : -1;
}

int bridgeClose(void* cookie) {
    auto* bridge = static_cast<Bridge*>(cookie);
    {
        Bridges& table = bridges();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.byFile.erase(bridge->file);
    }
    const int closed = bridge->functions.close ? bridge->functions.close(bridge->cookie) : 0;
    delete bridge;
    return closed;
}

}  // namespace

FILE* MemFile::openReadStream(void* cookie, const cookie_io_functions_t& functions) {
    auto* bridge = new Bridge{cookie, functions};
    cookie_io_functions_t bridged{};
    bridged.read = &bridgeRead;
    bridged.seek = &bridgeSeek;
    bridged.close = &bridgeClose;
    FILE* file = fopencookie(bridge, "rb", bridged);
    if (!file) {
        delete bridge;
        return nullptr;
    }
    // Unbuffered: every read reaches the cookie, and no second copy of the
    // bytes sits in a stdio buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    bridge->file = file;
    Bridges& table = bridges();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.byFile[file] = bridge;
    return file;
}

std::size_t MemFile::read(FILE* file, void* destination, std::size_t count) {
    if (count == 0)
        return 0;
    Bridge* bridge = file ? bridgeOf(file) : nullptr;
    if (!bridge || !bridge->functions.read)
        return std::fread(destination, 1, count, file);
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t done = 0;
    while (done < count) {
        // Through stdio first: it hands out a character pushed back with ungetc, or else takes
        // one from the cookie, and sets the end and error flags as fread would. Unbuffered, it
        // then holds nothing read ahead: the cookie stands where the stream does.
        const int c = std::fgetc(file);
        if (c == EOF)
            break;
        out[done++] = static_cast<unsigned char>(c);
        if (done == count)
            break;
        const ssize_t n = bridge->functions.read(bridge->cookie, reinterpret_cast<char*>(out + done), count - done);
        if (n > 0)
            done += static_cast<std::size_t>(n) < count - done ? static_cast<std::size_t>(n) : count - done;
    }
    return done;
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
