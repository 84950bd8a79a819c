/*
 * Formats, stores and logs the error record that a system reports.
 */
#include "src/PellinCV/Core/Types/PellinCVError.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/OE/Debug/LogDebugProfile.h"

namespace PellinCV {

void PellinCVError::clear() {
    code = None;
    std::memset(message, 0, sizeof(message));
}

void PellinCVError::set(const ErrorCode& errorCode, const char* format, ...) {
    code = errorCode;
    va_list args;
    va_start(args, format);
    va_list sizing;
    // The measuring pass uses up its argument list, so the real pass needs its own.
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::vector<char> text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // Clearing waits until the text is formatted, so an argument may point into the old message.
    // It also leaves the last byte zero, which strncpy does not write.
    std::memset(message, 0, sizeof(message));
    std::strncpy(message, text.data(), MESSAGE_SIZE - 1);
    if (OE::Logger::isLevelEnabled(OE::LogLevel::ERROR)) {
        char line[MESSAGE_SIZE + 32];
        std::snprintf(line, sizeof(line), "error(%d): %s", static_cast<int>(code), message);
        OE::Logger::log(OE::LogLevel::ERROR, "src/Core/PellinCVError", "set", 32, line);
    }
}

}  // namespace PellinCV
