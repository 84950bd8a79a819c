#include "Src/BrevantTracking/IO/Base64Stream.h"

#include <string>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"

namespace BV::IO {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_:";

// The value of a base64 character, -1 outside the alphabet.
int valueOf(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '_')
        return 62;
    if (c == ':')
        return 63;
    return -1;
}

}  // namespace
}  // namespace BV::IO

namespace BV {

template <>
struct ObjectFields<IO::Base64Stream> {
    Polymorphic<IO::BinaryStream> inner;
    std::uint32_t bits = 1;
    int pending = 0;
    bool ended = false;

    ~ObjectFields() { finish(); }

    void emitGroup() {
        if (bits < 2 || inner.isNone())
            return;
        int padding = 0;
        while (bits < 0x1000000u) {
            bits <<= 8;
            ++padding;
        }
        char out[4];
        for (int i = 0; i < 4; ++i)
            out[i] = IO::ALPHABET[(bits >> (18 - 6 * i)) & 0x3F];
        for (int i = 0; i < padding; ++i)
            out[3 - i] = '=';
        inner->writeBuffer(out, 1, 4);
        bits = 1;
    }
    void finish() {
        if (!inner.isNone() && inner->canWrite())
            emitGroup();
        inner = Polymorphic<IO::BinaryStream>();
    }
    // Decodes the next group; false at the end of the text.
    bool nextGroup() {
        if (ended || inner.isNone())
            return false;
        char group[4];
        std::size_t n = inner->readBuffer(group, 1, 4);
        if (n == 0) {
            ended = true;
            return false;
        }
        std::uint32_t value = 0;
        int bytes = 0;
        int digits = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (group[i] == '=') {
                // Padding only ends a group: two or three characters before it.
                for (std::size_t j = i; j < n; ++j)
                    if (group[j] != '=') {
                        ended = true;
                        return false;
                    }
                if (n != 4 || i < 2) {
                    ended = true;
                    return false;
                }
                break;  // a flushed writer may go on with a new group
            }
            int v = IO::valueOf(group[i]);
            if (v < 0) {
                ended = true;
                return false;
            }
            value = (value << 6) | static_cast<std::uint32_t>(v);
            ++digits;
        }
        if (digits < 2) {
            ended = true;
            return false;
        }
        value <<= 6 * (4 - digits);
        bytes = digits - 1;
        // Bytes from the top: the next one in the low 8 bits.
        bits = 0;
        for (int i = bytes - 1; i >= 0; --i)
            bits = (bits << 8) | ((value >> (16 - 8 * i)) & 0xFF);
        pending = bytes;
        if (n < 4)
            ended = true;
        return true;
    }
};

}  // namespace BV

namespace BV::IO {
namespace {

using Base64Fields = Detail::VirtualObjectFields<Base64Stream>;

Base64Fields& fieldsOf(Base64Stream const& s) { return Detail::ObjectDetails::fields<Base64Fields>(s); }

}  // namespace

Base64Stream::Base64Stream(BinaryStream const& inner) {
    auto& f = Detail::ObjectDetails::emplaceFields<Base64Fields>(*this);
    Detail::ObjectDetails::setClass<Base64Stream>(*this);
    f.inner = Polymorphic<BinaryStream>(inner);
}

bool Base64Stream::canRead() const { return !fieldsOf(*this).inner.isNone() && fieldsOf(*this).inner->canRead(); }

bool Base64Stream::canWrite() const { return !fieldsOf(*this).inner.isNone() && fieldsOf(*this).inner->canWrite(); }

void Base64Stream::flush() { fieldsOf(*this).emitGroup(); }

void Base64Stream::close() { fieldsOf(*this).finish(); }

std::size_t Base64Stream::writeBuffer(void const* buffer, std::size_t itemSize, std::size_t count) {
    Base64Fields& f = fieldsOf(*this);
    if (f.inner.isNone())
        return 0;
    if (itemSize == 0)
        return count;  // no character to give the inner stream: every item is taken
    auto const* in = static_cast<unsigned char const*>(buffer);
    std::size_t total = itemSize * count;
    std::string out;
    out.reserve(total / 3 * 4 + 4);
    for (std::size_t i = 0; i < total; ++i) {
        f.bits = (f.bits << 8) | in[i];
        if (f.bits > 0xFFFFFFu) {
            for (int j = 0; j < 4; ++j)
                out += ALPHABET[(f.bits >> (18 - 6 * j)) & 0x3F];
            f.bits = 1;
        }
    }
    std::size_t taken = out.empty() ? 0 : f.inner->writeBuffer(out.data(), 1, out.size());
    if (taken == out.size())
        return count;
    return (taken / 4 * 3) / itemSize;
}

std::size_t Base64Stream::readBuffer(void* buffer, std::size_t itemSize, std::size_t count) {
    Base64Fields& f = fieldsOf(*this);
    if (itemSize == 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t total = itemSize * count, delivered = 0;
    while (delivered < total) {
        if (f.pending == 0 && !f.nextGroup())
            break;
        out[delivered++] = static_cast<unsigned char>(f.bits & 0xFF);
        f.bits >>= 8;
        --f.pending;
    }
    return delivered / itemSize;
}

int Base64Stream::encode(unsigned char const* source, char* destination, int length) {
    int written = 0;
    for (int i = 0; i < length; i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(source[i]) << 16;
        int bytes = length - i < 3 ? length - i : 3;
        if (bytes > 1)
            group |= static_cast<std::uint32_t>(source[i + 1]) << 8;
        if (bytes > 2)
            group |= source[i + 2];
        for (int j = 0; j < 4; ++j)
            destination[written + j] = j <= bytes ? ALPHABET[(group >> (18 - 6 * j)) & 0x3F] : '=';
        written += 4;
    }
    return written;
}

int Base64Stream::decode(char const* source, unsigned char* destination, int length) {
    int written = 0;
    for (int i = 0; i < length; i += 4) {
        int n = length - i < 4 ? length - i : 4;
        std::uint32_t value = 0;
        int digits = 0;
        for (int j = 0; j < n; ++j) {
            if (source[i + j] == '=') {
                for (int k = j; k < n; ++k)
                    if (source[i + k] != '=')
                        return -1;
                if (n != 4 || j < 2)
                    return -1;  // padding only ends a whole group
                break;
            }
            int v = valueOf(source[i + j]);
            if (v < 0)
                return -1;
            value = (value << 6) | static_cast<std::uint32_t>(v);
            ++digits;
        }
        if (digits < 2)
            return -1;
        value <<= 6 * (4 - digits);
        for (int j = 0; j < digits - 1; ++j)
            destination[written++] = static_cast<unsigned char>(value >> (16 - 8 * j));
    }
    return written;
}

BV_REGISTER_CLASS(Base64Stream)

}  // namespace BV::IO
