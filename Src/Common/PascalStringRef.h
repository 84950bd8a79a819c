#pragma once
// A non-owning text reference: first character and length. Receivers that
// keep the text copy length + 1 bytes, so the source must be followed by a
// zero byte (string literals and std::string data are).

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace BV {

struct PascalStringRef {
    const char* data = "";
    std::size_t length = 0;

    constexpr PascalStringRef() = default;
    constexpr PascalStringRef(const char* text, std::size_t size) : data(text), length(size) {}
    PascalStringRef(const char* text) : data(text ? text : ""), length(text ? std::strlen(text) : 0) {}
    PascalStringRef(const std::string& text) : data(text.c_str()), length(text.size()) {}

    constexpr std::string_view view() const { return {data, length}; }
    std::string str() const { return std::string(data, length); }
    constexpr bool empty() const { return length == 0; }
};

}  // namespace BV
