/*
 * Keeps each string twice: in a vector whose position gives the id, and in a hash index that leads
 * from text back to id. getOrAdd and read append to both together, so the two lookups agree. write
 * emits the vector in order, so reading it into an empty table gives the same ids.
 */
#include "Src/Diorel/Core/Serialization/InternedStrings.h"

#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/Diorel/Core/Serialization/MemoryStream.h"

namespace BV::Diorel::Serialization {

uint32_t InternedStrings::getOrAdd(std::string&& text) {
    auto found = index_.find(std::string_view(text));
    if (found != index_.end())
        return found->second;
    // The vector gets a copy because the text itself is moved into the index below. Taking the
    // size after the append makes the first id 1.
    strings_.push_back(text);
    auto id = static_cast<uint32_t>(strings_.size());
    index_.emplace(std::move(text), id);
    return id;
}

std::optional<std::string_view> InternedStrings::tryGet(uint32_t id) const {
    if (id < 1 || id > strings_.size())
        return std::nullopt;
    // The view points into the table and holds only until another string is added, which may move
    // the vector's storage.
    return std::string_view(strings_[id - 1]);
}

std::optional<uint32_t> InternedStrings::tryGet(std::string_view text) const {
    auto found = index_.find(text);
    if (found == index_.end())
        return std::nullopt;
    return found->second;
}

void InternedStrings::read(Infrastructure::MemoryStream& stream) {
    // With 10 bytes left after the count, at most 10 / 4 = 2 strings are accepted.
    auto count = stream.readPod<uint32_t>();
    // Each string needs at least its length field: do not reserve beyond what the data can hold.
    if (count > stream.remaining() / 4)
        throw Exception("bad access");
    strings_.reserve(strings_.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        auto length = stream.readPod<uint32_t>();
        const uint8_t* bytes = stream.take(length);
        strings_.emplace_back(reinterpret_cast<const char*>(bytes), length);
        // A repeated string takes up an id, but emplace keeps the first one for lookups by text.
        index_.emplace(strings_.back(), static_cast<uint32_t>(strings_.size()));
    }
}

void InternedStrings::write(BV::IO::MemoryStream& stream) const {
    const auto count = static_cast<uint32_t>(strings_.size());
    stream.writeBuffer(&count, 4, 1);
    for (const auto& text : strings_) {
        const auto length = static_cast<uint32_t>(text.size());
        stream.writeBuffer(&length, 4, 1);
        stream.writeBuffer(text.data(), 1, text.size());
    }
}

}  // namespace BV::Diorel::Serialization
