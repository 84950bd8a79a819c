#pragma once
// A named key of the scene format, and of everything read and written in it
// (the tracking records too). The binary form uses the name; the flat form
// uses the 16-byte packed identity of a short form (at most 16 characters).

#include <cstdint>
#include <string_view>

namespace BV::Serialization {

class SerializationKey {
public:
    constexpr SerializationKey(std::string_view name) : SerializationKey(name, name) {}
    constexpr SerializationKey(const char* name) : SerializationKey(std::string_view(name)) {}
    // Keys longer than 16 characters name the short form the flat form stores them under.
    constexpr SerializationKey(std::string_view name, std::string_view shortForm) : name_(name) {
        if (shortForm.size() > 16)
            shortForm = shortForm.substr(0, 16);
        auto value = [&](std::size_t i) -> uint64_t {
            if (i >= shortForm.size())
                return 0;
            auto c = static_cast<unsigned char>(shortForm[i]);
            if (c >= 'a' && c <= 'z')
                return c - 96u;
            if (c >= 'A' && c <= 'Z')
                return c - 38u;
            return c + 5u;
        };
        uint64_t low = 0;
        for (std::size_t i = 0; i < 10; ++i)
            low |= value(i) << (6 * i);
        low |= value(10) << 60;
        uint64_t high = value(10) >> 4;
        uint64_t rest = 0;
        for (std::size_t j = 0; j < 5; ++j)
            rest |= value(11 + j) << (6 * j);
        high |= rest << 2;
        packedLow_ = low;
        packedHigh_ = static_cast<uint32_t>(high);
        check_ = static_cast<uint32_t>(packedHigh_ * 202291307u - static_cast<uint32_t>(low) * 699397311u);
    }

    constexpr std::string_view name() const { return name_; }
    constexpr uint64_t packedLow() const { return packedLow_; }
    constexpr uint32_t packedHigh() const { return packedHigh_; }
    constexpr uint32_t check() const { return check_; }

private:
    std::string_view name_;
    uint64_t packedLow_ = 0;
    uint32_t packedHigh_ = 0;
    uint32_t check_ = 0;
};

}  // namespace BV::Serialization
