#include "Src/Audio/KeywordDetector/DataStream.h"

#include <cstring>
#include <stdexcept>

namespace BIN {
namespace {
constexpr std::size_t INITIAL_CAPACITY = 1024;
}

DataStream::DataStream() { bytes_.reserve(INITIAL_CAPACITY); }
DataStream::DataStream(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
DataStream::DataStream(const void* bytes, std::size_t length)
    : bytes_(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length) {}
DataStream::DataStream(std::vector<std::uint8_t>&& bytes) : bytes_(std::move(bytes)) {}

void DataStream::read(void* target, std::size_t count) {
    if (position_ > bytes_.size() || count > bytes_.size() - position_)
        throw std::runtime_error("MemoryStream::readData error!");
    if (count != 0)
        std::memcpy(target, bytes_.data() + position_, count);
    position_ += count;
}

void DataStream::write(const void* source, std::size_t count) {
    if (count == 0)
        return;
    if (position_ + count > bytes_.size())
        bytes_.resize(position_ + count, 0);
    std::memcpy(bytes_.data() + position_, source, count);
    position_ += count;
}

void DataStream::seek(std::size_t offset, int whence) {
    switch (whence) {
        case 0: position_ = offset; break;
        case 1:
            if (offset > bytes_.size() || position_ + offset > bytes_.size())
                throw std::runtime_error("Wrong seek pointer");
            position_ += offset;
            break;
        case 2:
            if (offset > bytes_.size())
                throw std::runtime_error("Wrong seek pointer");
            position_ = bytes_.size() - offset;
            break;
        default: break;
    }
}

}  // namespace BIN
