#pragma once
// Small integer ids for the entry names of binary scene data (ids start at 1).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/Diorel/Core/Object.h"

namespace BV::IO {
class MemoryStream;
}

namespace BV::Diorel::Serialization {
namespace Infrastructure {
class MemoryStream;
}

class InternedStrings : public Object {
public:
    InternedStrings() { index_.max_load_factor(1.0f); }

    uint32_t getOrAdd(std::string&& text);
    std::optional<std::string_view> tryGet(uint32_t id) const;
    std::optional<uint32_t> tryGet(std::string_view text) const;
    std::optional<uint32_t> tryGet(const std::string& text) const { return tryGet(std::string_view(text)); }
    std::size_t size() const { return strings_.size(); }

    // The table of a version-2 file: u32 count, then count strings of u32 length and bytes.
    void read(Infrastructure::MemoryStream& stream);
    void write(BV::IO::MemoryStream& stream) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::vector<std::string> strings_;
    std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> index_;
};

}  // namespace BV::Diorel::Serialization
