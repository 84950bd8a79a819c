#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "lns/File.h"
#include "lns/internal/IBuffer.h"

namespace LNS {

namespace {

// Shared seek rule of the two memory buffers; a refused seek keeps the position.
std::size_t memorySeekTarget(std::size_t position, std::size_t size, std::size_t offset, int origin) {
    switch (origin) {
        case 0: return offset;
        case 1:
            if (offset > size || position > size - offset)
                throw std::runtime_error("Wrong seek pointer");
            return position + offset;
        case 2:
            if (offset > size)
                throw std::runtime_error("Wrong seek pointer");
            return size - offset;
        default: return position;
    }
}

std::size_t copyOut(const std::uint8_t* data, std::size_t size, std::size_t& position, void* destination,
                    std::size_t count) {
    if (position >= size || count == 0)
        return 0;
    std::size_t n = std::min(count, size - position);
    if (destination)
        std::memcpy(destination, data + position, n);
    position += n;
    return n;
}

}  // namespace

MemoryBuffer::MemoryBuffer() { bytes_.reserve(1024); }
MemoryBuffer::MemoryBuffer(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
MemoryBuffer::MemoryBuffer(std::vector<std::uint8_t>&& bytes) : bytes_(std::move(bytes)) {}
MemoryBuffer::MemoryBuffer(const void* data, std::size_t length)
    : bytes_(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length) {}

void MemoryBuffer::read(void* destination, std::size_t count) {
    copyOut(bytes_.data(), bytes_.size(), position_, destination, count);
}

void MemoryBuffer::write(const void* source, std::size_t count) {
    if (count == 0)
        return;
    if (position_ + count > bytes_.size())
        bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, source, count);
    position_ += count;
}

void MemoryBuffer::seek(std::size_t offset, int origin) {
    position_ = memorySeekTarget(position_, bytes_.size(), offset, origin);
}

const std::uint8_t* MemoryBuffer::getCacheData() const { return bytes_.data() + std::min(position_, bytes_.size()); }

SharedMemoryBuffer::SharedMemoryBuffer(const std::uint8_t* data, std::size_t size, ReleaseCallback release)
    : release_(std::move(release)), data_(data), size_(size) {}

SharedMemoryBuffer::~SharedMemoryBuffer() {
    if (release_) {
        try {
            release_();
        } catch (...) {
        }
    }
}

void SharedMemoryBuffer::read(void* destination, std::size_t count) {
    copyOut(data_, size_, position_, destination, count);
}

void SharedMemoryBuffer::write(const void*, std::size_t) {
    throw std::runtime_error("SharedMemoryBuffer is in read only mode!");
}

void SharedMemoryBuffer::seek(std::size_t offset, int origin) {
    position_ = memorySeekTarget(position_, size_, offset, origin);
}

const std::uint8_t* SharedMemoryBuffer::getCacheData() const { return data_ + std::min(position_, size_); }

FileBuffer::FileBuffer(std::unique_ptr<File> file, std::size_t start, std::size_t size)
    : file_(std::move(file)), size_(size), start_(start) {
    if (!file_ || !file_->isOpened())
        throw std::runtime_error("Wrong specified offset or size of file");
    std::size_t fileSize = file_->getFileSize();
    if (start > fileSize || (size != 0 && size > fileSize - start))
        throw std::runtime_error("Wrong specified offset or size of file");
    if (size == 0)
        size_ = fileSize - start;
    file_->seek(start_, SEEK_SET);
}

FileBuffer::~FileBuffer() = default;

std::size_t FileBuffer::getPosition() const {
    std::size_t position = file_->getPosition();
    return position >= start_ ? position - start_ : 0;
}

void FileBuffer::read(void* destination, std::size_t count) {
    std::size_t position = getPosition();
    if (position >= size_ || count == 0)
        return;
    std::size_t n = std::min(count, size_ - position);
    if (destination) {
        file_->readBytes(destination, n);
    } else {
        file_->seek(n, SEEK_CUR);
    }
}

void FileBuffer::write(const void* source, std::size_t count) { file_->writeBytes(source, count); }

void FileBuffer::seek(std::size_t offset, int origin) {
    switch (origin) {
        case 0: file_->seek(start_ + offset, SEEK_SET); break;
        case 1: file_->seek(offset, SEEK_CUR); break;
        case 2: file_->seek(start_ + size_, SEEK_SET); break;
        default: break;
    }
}

void FileBuffer::cacheData(std::size_t count) {
    if (cached_ >= count)
        return;
    if (cacheOffset_ + count > cache_.size()) {
        if (cache_.size() < count)
            cache_.resize(count);
        std::memmove(cache_.data(), cache_.data() + cacheOffset_, cached_);
        cacheOffset_ = 0;
    }
    std::size_t position = file_->getPosition();
    std::size_t readFrom = position + cached_;
    std::size_t windowEnd = start_ + size_;
    std::size_t wanted = count - cached_;
    if (readFrom < windowEnd) {
        std::size_t n = std::min(wanted, windowEnd - readFrom);
        file_->seek(readFrom, SEEK_SET);
        std::size_t got = file_->readBytes(cache_.data() + cacheOffset_ + cached_, n);
        if (got < wanted)
            std::memset(cache_.data() + cacheOffset_ + cached_ + got, 0, wanted - got);
        file_->seek(position, SEEK_SET);
    } else {
        std::memset(cache_.data() + cacheOffset_ + cached_, 0, wanted);
    }
    cached_ = count;
}

void FileBuffer::popCachedData(std::size_t count) {
    if (count < cached_) {
        cached_ -= count;
        cacheOffset_ += count;
    } else {
        cached_ = 0;
        cacheOffset_ = 0;
    }
}

}  // namespace LNS
