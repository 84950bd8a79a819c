#pragma once
// Text made by appending pieces: texts, characters and decimal integers, each
// appended in place. Decimals go through std::to_chars: no locale, no
// temporary string.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace BV::Common {

template <class T>
concept StringBuilderInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

class StringBuilder {
public:
    StringBuilder() = default;
    // Room for `capacity` characters before the first growth.
    explicit StringBuilder(std::size_t capacity) { text.reserve(capacity); }

    StringBuilder& append(std::string_view piece) {
        text.append(piece);
        return *this;
    }
    StringBuilder& append(char character) {
        text.push_back(character);
        return *this;
    }
    template <StringBuilderInteger T>
    StringBuilder& appendDecimal(T value) {
        // Written in place: room for a 64-bit value with its sign, then cut to size.
        const std::size_t at = text.size();
        text.resize(at + 24);
        const auto written = std::to_chars(text.data() + at, text.data() + text.size(), value);
        text.resize(static_cast<std::size_t>(written.ptr - text.data()));
        return *this;
    }

    StringBuilder& operator<<(std::string_view piece) { return append(piece); }
    StringBuilder& operator<<(const char* piece) { return append(std::string_view(piece)); }
    StringBuilder& operator<<(char character) { return append(character); }
    template <StringBuilderInteger T>
    StringBuilder& operator<<(T value) {
        return appendDecimal(value);
    }

    void reserve(std::size_t capacity) { text.reserve(capacity); }
    void clear() { text.clear(); }
    std::size_t size() const { return text.size(); }
    bool empty() const { return text.empty(); }

    std::string_view view() const { return text; }
    const char* c_str() const { return text.c_str(); }
    const std::string& str() const& { return text; }
    // Hands the text over without a copy; the builder is left empty.
    std::string str() && {
        std::string taken = std::move(text);
        text.clear();
        return taken;
    }

private:
    std::string text;
};

}  // namespace BV::Common
