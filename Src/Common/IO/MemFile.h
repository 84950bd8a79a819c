#pragma once
// Read-only C streams over a block of memory, so code written against stdio
// (image decoders, script loaders) can read decrypted resources and spans.

#include <cstddef>
#include <cstdio>

#include "Src/Common/Base/Callable.h"

namespace BV {

class MemFile {
public:
    using OnClose = Common::Callable<void()>;

    // A stream over size bytes at data; reads stay inside the block, a seek is
    // clamped to it (before the start lands at 0, past the end at the end),
    // and writes fail. With ownsData the block (allocated with new[]) is
    // deleted when the stream is closed; onClose runs once at close. A null
    // block gives a null stream (and takes no ownership); if the stream cannot
    // be made, an owned block is still deleted and onClose still runs.
    static FILE* memFileRead(const void* data, std::size_t size, bool ownsData, OnClose onClose = {});

    // A read-only stdio stream over the cookie's read, seek and close
    // functions, unbuffered as every memory stream here is; null when glibc
    // cannot make it (the cookie is then still the caller's).
    static FILE* openReadStream(void* cookie, const cookie_io_functions_t& functions);

    // What fread(destination, 1, count, file) reads, end and error flags included. A stream made
    // here is read through its cookie in calls as large as the request: glibc serves an
    // unbuffered cookie stream one byte per call, which made a read of a few hundred kilobytes
    // out of a lens take milliseconds. Any other stream goes to fread.
    static std::size_t read(FILE* file, void* destination, std::size_t count);
};

}  // namespace BV
