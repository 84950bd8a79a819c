/*
 * Implements the read interface twice: over an owned C stream, where a null handle turns calls
 * into no-ops or zeros, and over borrowed bytes with a position of its own. In both, read advances
 * the position that the seeks set, and readAll takes the whole content wherever that position
 * stands.
 */
#include "Src/Common/IO/InputFile.h"

#include <cstring>

#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/IO/MemFile.h"

namespace BV::IO {

StandardInputFile::StandardInputFile(FILE* handle, std::string name) : IInputFile(std::move(name)), handle_(handle) {}

// Takes the stream out of the File, which is left closed and will not close it again.
StandardInputFile::StandardInputFile(File&& file) : IInputFile(file.getPath()), handle_(file.releaseHandle()) {}

StandardInputFile::StandardInputFile(StandardInputFile&& other) noexcept
    : IInputFile(other.getName()), handle_(other.handle_) {
    other.handle_ = nullptr;
}

StandardInputFile::~StandardInputFile() {
    if (handle_)
        std::fclose(handle_);
}

std::size_t StandardInputFile::getSize() { return handle_ ? FileUtils::getFileSize(handle_) : 0; }

void StandardInputFile::seekFromStart(std::size_t offset) {
    if (handle_)
        std::fseek(handle_, static_cast<long>(offset), SEEK_SET);
}

void StandardInputFile::seekForward(std::size_t offset) {
    if (handle_)
        std::fseek(handle_, static_cast<long>(offset), SEEK_CUR);
}

void StandardInputFile::rewind() {
    if (handle_)
        std::rewind(handle_);
}

std::size_t StandardInputFile::read(void* buffer, std::size_t count) {
    return handle_ ? MemFile::read(handle_, buffer, count) : 0;
}

void StandardInputFile::readAll(std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!handle_)
        return;
    if (std::fseek(handle_, 0, SEEK_END) != 0)
        return;
    long end = std::ftell(handle_);
    // An empty stream or a failed ftell leaves the vector empty and the stream at its start.
    if (end <= 0) {
        std::rewind(handle_);
        return;
    }
    bytes.resize(static_cast<std::size_t>(end));
    std::rewind(handle_);
    MemFile::read(handle_, bytes.data(), bytes.size());
}

// Null data forces the size to 0, so no read touches the pointer.
SpanInputFile::SpanInputFile(const void* data, std::size_t size, std::string name)
    : IInputFile(std::move(name)), data_(static_cast<const std::uint8_t*>(data)), size_(data ? size : 0) {}

// Clamping keeps position_ at or below size_, which the subtractions below rely on to not wrap.
void SpanInputFile::seekFromStart(std::size_t offset) { position_ = offset < size_ ? offset : size_; }

void SpanInputFile::seekForward(std::size_t offset) {
    // Compares with what is left, so a huge offset cannot overflow the sum. With size 10 and
    // position 7, an offset of 5 lands at 10.
    position_ = offset < size_ - position_ ? position_ + offset : size_;
}

std::size_t SpanInputFile::read(void* buffer, std::size_t count) {
    std::size_t left = size_ - position_;
    std::size_t n = count < left ? count : left;
    if (n > 0)
        std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

void SpanInputFile::readAll(std::vector<std::uint8_t>& bytes) {
    bytes.assign(data_, data_ + size_);
    position_ = size_;
}

}  // namespace BV::IO
