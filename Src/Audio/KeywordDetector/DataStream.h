#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace BIN {

// Growable byte array with one read/write position; the keyword model's binary form.
class DataStream {
public:
    DataStream();
    explicit DataStream(const std::vector<std::uint8_t>& bytes);
    DataStream(const void* bytes, std::size_t length);
    explicit DataStream(std::vector<std::uint8_t>&& bytes);

    // Throws std::runtime_error "MemoryStream::readData error!" past the end and changes nothing.
    void read(void* target, std::size_t count);
    // Grows the array (zero-filled) as needed; writing before the end overwrites.
    void write(const void* source, std::size_t count);
    // whence 0: absolute; 1: relative; 2: from the end. Failures throw "Wrong seek pointer".
    void seek(std::size_t offset, int whence);

    const std::uint8_t* getData() const { return bytes_.data(); }
    std::size_t getSize() const { return bytes_.size(); }
    std::size_t getPosition() const { return position_; }
    // Bytes between the position and the end; 0 when the position is past it.
    std::size_t remaining() const { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace BIN
