#include "Src/Common/StringFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace BV {

std::string string_format(const char* format, ...) {
    if (!format || !*format)
        return {};
    std::vector<char> buffer(std::strlen(format) * 2 + 1);
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        return "StringFormat: Encoding error.";
    }
    if (static_cast<std::size_t>(needed) < buffer.size()) {
        va_end(again);
        return std::string(buffer.data(), static_cast<std::size_t>(needed));
    }
    std::string result(static_cast<std::size_t>(needed), '\0');
    int second = std::vsnprintf(result.data(), result.size() + 1, format, again);
    va_end(again);
    if (second != needed)
        return "StringFormat: Formatting error.";
    return result;
}

}  // namespace BV
