#pragma once
// The byte payload of URI requests and responses between lens services and the
// host: a buffer, its size and the function that releases it, so that bytes can
// be copied, borrowed or handed over without a second copy. Move-only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "Src/Common/Base/Callable.h"

namespace BV {

class UriData {
public:
    using Deleter = Common::Callable<void(const char*)>;
    using Pointer = std::unique_ptr<const char, Deleter>;

    // Releases buffers UriData allocated itself (array delete).
    static void defaultDeallocator(const char* data) { delete[] data; }
    static void doNothingDeallocator(const char*) {}

    static UriData empty() { return UriData(Pointer(nullptr, Deleter(&doNothingDeallocator)), 0); }
    // A new array holding a copy (allocated even for 0 bytes).
    static UriData copy(const char* data, std::size_t size);
    // Borrowed: the caller keeps the bytes alive as long as the payload and its moves.
    static UriData wrap(const char* data, std::size_t size) {
        return UriData(Pointer(data, Deleter(&doNothingDeallocator)), size);
    }
    static UriData manage(const char* data, std::size_t size, Deleter deleter) {
        return UriData(Pointer(data, std::move(deleter)), size);
    }
    static UriData transfer(Pointer data, std::size_t size) { return UriData(std::move(data), size); }
    // The message serialized into a new array of exactly its byte size.
    template <typename Message>
    static UriData fromProtobufMessage(const Message& message) {
        const int size = static_cast<int>(message.ByteSizeLong());
        char* bytes = new char[static_cast<std::size_t>(size)];
        message.SerializeToArray(bytes, size);
        return UriData(Pointer(bytes, Deleter(&defaultDeallocator)), static_cast<std::size_t>(size));
    }

    UriData(UriData&&) noexcept = default;
    UriData& operator=(UriData&&) noexcept = default;
    UriData(const UriData&) = delete;
    UriData& operator=(const UriData&) = delete;

    std::pair<const char*, std::size_t> getDataBuffer() const { return {data_.get(), size_}; }

private:
    UriData(Pointer data, std::size_t size) : data_(std::move(data)), size_(size) {}

    Pointer data_;
    std::size_t size_ = 0;
};

inline UriData UriData::copy(const char* data, std::size_t size) {
    char* bytes = new char[size];
    if (size)
        std::copy(data, data + size, bytes);
    return UriData(Pointer(bytes, Deleter(&defaultDeallocator)), size);
}

}  // namespace BV
