#include "Src/BrevantTracking/IO/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

template <>
struct ObjectFields<IO::MemoryStream> {
    std::vector<unsigned char> bytes;
    std::int64_t position = 0;
};

}  // namespace BV

namespace BV::IO {
namespace {

using MemoryStreamFields = Detail::VirtualObjectFields<MemoryStream>;

MemoryStreamFields& fieldsOf(MemoryStream const& s) { return Detail::ObjectDetails::fields<MemoryStreamFields>(s); }

}  // namespace

MemoryStream::MemoryStream() {
    Detail::ObjectDetails::emplaceFields<MemoryStreamFields>(*this);
    Detail::ObjectDetails::setClass<MemoryStream>(*this);
}

MemoryStream::MemoryStream(void const* bytes, int length) : MemoryStream() {
    if (length < 0)
        throw std::length_error("MemoryStream: negative length");
    auto const* b = static_cast<unsigned char const*>(bytes);
    fieldsOf(*this).bytes.assign(b, b + length);
}

MemoryStream::MemoryStream(char const* text) : MemoryStream(text, static_cast<int>(std::strlen(text))) {}

std::size_t MemoryStream::readBuffer(void* buffer, std::size_t itemSize, std::size_t count) {
    if (itemSize == 0)
        return 0;
    MemoryStreamFields& f = fieldsOf(*this);
    std::size_t left = f.bytes.size() - static_cast<std::size_t>(f.position);
    std::size_t n = std::min(left / itemSize, count);
    if (n)
        std::memcpy(buffer, f.bytes.data() + f.position, n * itemSize);
    f.position += static_cast<std::int64_t>(n * itemSize);
    return n;
}

std::size_t MemoryStream::writeBuffer(void const* buffer, std::size_t itemSize, std::size_t count) {
    MemoryStreamFields& f = fieldsOf(*this);
    std::size_t total = itemSize * count;
    auto const* source = static_cast<unsigned char const*>(buffer);
    auto at = static_cast<std::size_t>(f.position);
    std::size_t overwrite = std::min(total, f.bytes.size() - at);
    if (overwrite)
        std::memcpy(f.bytes.data() + at, source, overwrite);
    f.bytes.insert(f.bytes.end(), source + overwrite, source + total);
    f.position += static_cast<std::int64_t>(total);
    return count;
}

void MemoryStream::rewind() { fieldsOf(*this).position = 0; }
unsigned char* MemoryStream::data() { return fieldsOf(*this).bytes.data(); }
unsigned char const* MemoryStream::data() const { return fieldsOf(*this).bytes.data(); }
std::size_t MemoryStream::size() const { return fieldsOf(*this).bytes.size(); }
std::int64_t MemoryStream::position() const { return fieldsOf(*this).position; }

bool MemoryStream::seek(std::int64_t offset, SeekOrigin origin) {
    MemoryStreamFields& f = fieldsOf(*this);
    auto size = static_cast<std::int64_t>(f.bytes.size());
    std::int64_t target;
    if (origin == SeekOrigin::Begin)
        target = offset;
    else if (origin == SeekOrigin::Current)
        target = f.position + offset;
    else if (origin == SeekOrigin::End)
        target = size + offset;
    else
        return false;
    if (target < 0 || target > size)
        return false;
    f.position = target;
    return true;
}

BV_REGISTER_CLASS(MemoryStream)

}  // namespace BV::IO
