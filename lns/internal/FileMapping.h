#pragma once
// A read-only mapping of a range of an open file, so that a block of an
// archive file can be decoded where it lies instead of being read into a
// buffer first.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace LNS {

class FileMapping {
public:
    FileMapping() = default;
    // Maps [offset, offset + length) of the stream's file. Empty when the
    // stream has no descriptor of a regular file (a stream of a custom opener),
    // the range passes the end of the file, or the system refuses.
    static FileMapping map(FILE* file, std::uint64_t offset, std::size_t length);

    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping();

    bool valid() const { return data_ != nullptr; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return length_; }

private:
    void release();

    void* base_ = nullptr;
    std::size_t mappedLength_ = 0;
    const std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace LNS
