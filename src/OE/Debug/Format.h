#pragma once
// The vision core's printf-style formatter. Each value is written by its own
// stream operator; a conversion letter only sets stream flags ("%d" given 2.5
// prints 2.5). A format with more conversions than values is cut at the first
// conversion without a value.

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace OE {

// The vision core's debug output: standard output, bound at start-up and never
// changed. The default log sink and the trackers' PrintDebug write to it.
extern std::ostream& log_stream;

namespace Detail {

// One value to format, with the operations the formatter needs of its type.
class FormatArg {
public:
    template <class T>
    explicit FormatArg(const T& value) : value_(&value), write_(&writeValue<T>), toInt_(&valueAsInt<T>) {}

    // `conversion` is the spec's letter; `truncate` >= 0 cuts the text to that many characters.
    void write(std::ostream& out, char conversion, int truncate) const { write_(out, conversion, truncate, value_); }
    int asInt() const { return toInt_(value_); }

private:
    template <class T>
    static constexpr bool IS_C_STRING =
        std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
        (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>);

    template <class T>
    static void writeValue(std::ostream& out, char conversion, int truncate, const void* raw) {
        const T& value = *static_cast<const T*>(raw);
        if constexpr (IS_C_STRING<T>) {
            const char* text = value;
            if (conversion == 'p') {
                out << static_cast<const void*>(text);
            } else if (truncate >= 0) {
                int length = 0;
                while (length < truncate && text[length] != '\0')
                    ++length;
                out.write(text, length);
            } else {
                out << text;
            }
        } else {
            if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
                if (conversion == 'c') {
                    out << static_cast<char>(value);
                    return;
                }
            }
            if (truncate >= 0)
                writeTruncated(out, truncate, [&](std::ostream& s) { s << value; });
            else
                out << value;
        }
    }

    template <class T>
    static int valueAsInt(const void* raw) {
        if constexpr (std::is_integral_v<T>)
            return static_cast<int>(*static_cast<const T*>(raw));
        else
            return 0;
    }

    template <class Writer>
    static void writeTruncated(std::ostream& out, int truncate, Writer writer) {
        std::ostringstream temporary;
        temporary.copyfmt(out);
        writer(temporary);
        const std::string text = temporary.str();
        const std::size_t length = std::min(text.size(), static_cast<std::size_t>(truncate));
        out.write(text.data(), static_cast<std::streamsize>(length));
    }

    const void* value_;
    void (*write_)(std::ostream&, char, int, const void*);
    int (*toInt_)(const void*);
};

void formatList(std::ostream& out, const char* format, const FormatArg* args, int count);

}  // namespace Detail

template <class... Args>
void formatToStream(std::ostream& out, const char* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        Detail::formatList(out, format, nullptr, 0);
    } else {
        const Detail::FormatArg list[] = {Detail::FormatArg(args)...};
        Detail::formatList(out, format, list, static_cast<int>(sizeof...(Args)));
    }
}

// Formats into a fresh string.
template <class... Args>
std::string formatToString(const char* format, const Args&... args);

template <class T>
std::string formatToStringWithArg(const char* format, const T& value) {
    return formatToString(format, value);
}

template <class T, class U>
std::string formatToStringWithTwoArgs(const char* format, const T& first, const U& second) {
    return formatToString(format, first, second);
}

}  // namespace OE

template <class... Args>
std::string OE::formatToString(const char* format, const Args&... args) {
    std::ostringstream out;
    formatToStream(out, format, args...);
    return out.str();
}
