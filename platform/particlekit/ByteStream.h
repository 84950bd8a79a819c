#pragma once
// Little-endian values of particle effect files, read and written by one
// description. Every record of the format is a template over the stream kind:
// `ByteReader` fills the record from bytes, never past their end, and
// `ByteWriter` turns the same record into bytes. A value the kit reads and does
// not keep is transferred through a local, so the writer writes its default.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Platform::ParticleKit {

// The data ended before a record was complete, or a count cannot fit in it.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteReader {
public:
    static constexpr bool READING = true;

    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }
    void seek(size_t offset) {
        if (offset > size_)
            throw FormatError("offset past the end of the file");
        position_ = offset;
    }

    void u8(uint8_t& v) { fetch(&v, 1); }
    void i8(int8_t& v) { fetch(&v, 1); }
    void b(bool& v) {
        uint8_t byte = 0;
        fetch(&byte, 1);
        v = byte != 0;
    }
    void u16(uint16_t& v) { fetchLE(v); }
    void i16(int16_t& v) { fetchLE(v); }
    void u32(uint32_t& v) { fetchLE(v); }
    void i32(int32_t& v) { fetchLE(v); }
    void f32(float& v) {
        uint32_t bits = 0;
        fetchLE(bits);
        std::memcpy(&v, &bits, 4);
    }
    void f64(double& v) {
        uint64_t bits = 0;
        fetchLE(bits);
        std::memcpy(&v, &bits, 8);
    }
    // A u8 length below 255, else 255 and a u16 length; text after a zero byte is dropped.
    void str(std::string& v) {
        uint8_t shortLength = 0;
        u8(shortLength);
        size_t length = shortLength;
        if (shortLength == 255) {
            uint16_t longLength = 0;
            u16(longLength);
            length = longLength;
        }
        need(length);
        const char* text = reinterpret_cast<const char*>(data_ + position_);
        v.assign(text, strnlen(text, length));
        position_ += length;
    }
    void bytes(std::vector<uint8_t>& v, size_t length) {
        need(length);
        v.assign(data_ + position_, data_ + position_ + length);
        position_ += length;
    }
    // A count of records each at least `minimumBytes` long: negative or more than the
    // bytes left could hold is refused before anything is allocated for it.
    void count(int32_t& n, size_t minimumBytes) {
        i32(n);
        checkCount(n, minimumBytes);
    }
    void checkCount(int64_t n, size_t minimumBytes) const {
        if (n < 0 || uint64_t(n) * (minimumBytes ? minimumBytes : 1) > remaining())
            throw FormatError("count larger than the data");
    }

private:
    void need(size_t n) const {
        if (n > remaining())
            throw FormatError("unexpected end of particle data");
    }
    void fetch(void* out, size_t n) {
        need(n);
        std::memcpy(out, data_ + position_, n);
        position_ += n;
    }
    template <typename T>
    void fetchLE(T& v) {
        uint8_t raw[sizeof(T)];
        fetch(raw, sizeof(T));
        std::make_unsigned_t<T> u = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            u |= std::make_unsigned_t<T>(raw[i]) << (8 * i);
        v = T(u);
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

class ByteWriter {
public:
    static constexpr bool READING = false;

    size_t position() const { return out_.size(); }
    const std::vector<uint8_t>& data() const { return out_; }
    std::vector<uint8_t>& data() { return out_; }
    // Writes a u32 at an earlier position (offset tables filled in after their sections).
    void patchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out_.at(at + i) = uint8_t(v >> (8 * i));
    }

    void u8(uint8_t v) { out_.push_back(v); }
    void i8(int8_t v) { out_.push_back(uint8_t(v)); }
    void b(bool v) { out_.push_back(v ? 1 : 0); }
    void u16(uint16_t v) { putLE(v); }
    void i16(int16_t v) { putLE(v); }
    void u32(uint32_t v) { putLE(v); }
    void i32(int32_t v) { putLE(v); }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        putLE(bits);
    }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        putLE(bits);
    }
    void str(const std::string& v) {
        if (v.size() > 65535)
            throw FormatError("string longer than 65535 bytes");
        if (v.size() < 255) {
            u8(uint8_t(v.size()));
        } else {
            u8(255);
            u16(uint16_t(v.size()));
        }
        out_.insert(out_.end(), v.begin(), v.end());
    }
    void bytes(const std::vector<uint8_t>& v, size_t length) {
        out_.insert(out_.end(), v.begin(), v.begin() + std::min(length, v.size()));
        out_.resize(out_.size() + (length - std::min(length, v.size())), 0);
    }
    void count(int32_t n, size_t) { i32(n); }

private:
    template <typename T>
    void putLE(T v) {
        auto u = std::make_unsigned_t<T>(v);
        for (size_t i = 0; i < sizeof(T); ++i)
            out_.push_back(uint8_t(u >> (8 * i)));
    }

    std::vector<uint8_t> out_;
};

// Transfers a value the kit does not keep: read and dropped, or written as zero.
template <typename IO>
void skipU32(IO& io, int times = 1) {
    for (int i = 0; i < times; ++i) {
        uint32_t v = 0;
        io.u32(v);
    }
}
template <typename IO>
void skipI32(IO& io, int times = 1) {
    for (int i = 0; i < times; ++i) {
        int32_t v = 0;
        io.i32(v);
    }
}
template <typename IO>
void skipF32(IO& io, int times = 1) {
    for (int i = 0; i < times; ++i) {
        float v = 0;
        io.f32(v);
    }
}
template <typename IO>
void skipF64(IO& io, int times = 1) {
    for (int i = 0; i < times; ++i) {
        double v = 0;
        io.f64(v);
    }
}
template <typename IO>
void skipBool(IO& io, int times = 1) {
    for (int i = 0; i < times; ++i) {
        bool v = false;
        io.b(v);
    }
}
template <typename IO>
void skipStr(IO& io, int times = 1) {
    for (int i = 0; i < times; ++i) {
        std::string v;
        io.str(v);
    }
}
template <typename IO>
void skipPoint(IO& io) {
    skipI32(io, 2);
}
template <typename IO>
void skipRect(IO& io) {
    skipI32(io, 4);
}

}  // namespace Platform::ParticleKit
