#include "Src/BrevantTracking/IO/BufferedStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

template <>
struct ObjectFields<IO::BufferedStream> {
    Polymorphic<IO::BinaryStream> inner;
    std::vector<char> buffer;
    std::size_t capacity = 0;
    std::size_t position = 0;  // reading: next unread byte; writing: bytes waiting
    std::size_t count = 0;     // reading: valid bytes
};

}  // namespace BV

namespace BV::IO {
namespace {

using BufferedStreamFields = Detail::VirtualObjectFields<BufferedStream>;

BufferedStreamFields& fieldsOf(BufferedStream const& s) {
    return Detail::ObjectDetails::fields<BufferedStreamFields>(s);
}

// A stream of capacity 0 holds no buffer (a null data pointer), which memcpy may not be
// given even for no bytes.
void copyBytes(char* to, char const* from, std::size_t count) {
    if (count > 0)
        std::memcpy(to, from, count);
}

}  // namespace

BufferedStream::BufferedStream(BinaryStream const& inner, std::size_t bufferSize) {
    auto& f = Detail::ObjectDetails::emplaceFields<BufferedStreamFields>(*this);
    Detail::ObjectDetails::setClass<BufferedStream>(*this);
    f.inner = Polymorphic<BinaryStream>(inner);
    f.capacity = bufferSize;
    f.buffer.resize(f.capacity);
}

bool BufferedStream::canRead() const { return !fieldsOf(*this).inner.isNone() && fieldsOf(*this).inner->canRead(); }

bool BufferedStream::canWrite() const { return !fieldsOf(*this).inner.isNone() && fieldsOf(*this).inner->canWrite(); }

void BufferedStream::flush() {
    BufferedStreamFields& f = fieldsOf(*this);
    if (f.position == 0 || f.inner.isNone())
        return;
    f.inner->writeBuffer(f.buffer.data(), 1, f.position);
    f.position = 0;
    f.inner->flush();
}

void BufferedStream::close() {
    BufferedStreamFields& f = fieldsOf(*this);
    if (!f.inner.isNone() && f.inner->canWrite() && f.position > 0) {
        f.inner->writeBuffer(f.buffer.data(), 1, f.position);
        f.inner->flush();
    }
    f.position = f.count = 0;
    f.buffer.clear();
    f.buffer.shrink_to_fit();
    f.inner = Polymorphic<BinaryStream>();
}

std::size_t BufferedStream::readBuffer(void* buffer, std::size_t itemSize, std::size_t count) {
    BufferedStreamFields& f = fieldsOf(*this);
    // An empty read may come with a null buffer (an empty vector's data).
    if (itemSize == 0 || count == 0 || f.inner.isNone())
        return 0;
    auto* out = static_cast<char*>(buffer);
    std::size_t total = itemSize * count;
    std::size_t delivered = std::min(total, f.count - f.position);
    copyBytes(out, f.buffer.data() + f.position, delivered);
    f.position += delivered;
    std::size_t missing = total - delivered;
    if (missing > 0) {
        if (missing < f.capacity) {
            f.buffer.resize(std::max(f.buffer.size(), f.capacity));
            f.count = f.inner->readBuffer(f.buffer.data(), 1, f.capacity);
            std::size_t take = std::min(missing, f.count);
            copyBytes(out + delivered, f.buffer.data(), take);
            f.position = take;
            delivered += take;
        } else {
            delivered += f.inner->readBuffer(out + delivered, 1, missing);
        }
    }
    if (delivered == total)
        return count;
    // The bytes of an incomplete last item are kept for the next read.
    std::size_t partial = delivered % itemSize;
    if (partial) {
        std::vector<char> keep(out + delivered - partial, out + delivered);
        if (f.buffer.size() < partial)
            f.buffer.resize(partial);
        std::memcpy(f.buffer.data(), keep.data(), partial);
    }
    f.position = 0;
    f.count = partial;
    return delivered / itemSize;
}

std::size_t BufferedStream::writeBuffer(void const* buffer, std::size_t itemSize, std::size_t count) {
    BufferedStreamFields& f = fieldsOf(*this);
    if (itemSize == 0 || count == 0 || f.inner.isNone())
        return 0;
    auto const* in = static_cast<char const*>(buffer);
    std::size_t total = itemSize * count;
    std::size_t taken = std::min(total, f.capacity - f.position);
    copyBytes(f.buffer.data() + f.position, in, taken);
    f.position += taken;
    if (taken < total) {
        f.inner->writeBuffer(f.buffer.data(), 1, f.capacity);
        f.position = 0;
        std::size_t rest = total - taken;
        if (rest < f.capacity) {
            copyBytes(f.buffer.data(), in + taken, rest);
            f.position = rest;
            taken = total;
        } else {
            taken += f.inner->writeBuffer(in + taken, 1, rest);
        }
    }
    return taken == total ? count : taken / itemSize;
}

BV_REGISTER_CLASS(BufferedStream)

}  // namespace BV::IO
