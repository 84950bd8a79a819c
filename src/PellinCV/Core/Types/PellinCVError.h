#pragma once
// The error record every system of the stereo-depth package keeps: a code
// and a NUL-terminated message of at most 1023 characters. Trivially
// copyable, handed out by value.

#include <cstdint>

namespace PellinCV {

struct PellinCVError {
    enum ErrorCode : std::uint8_t {
        None = 0,
        ProcessingFailed = 251,
        InvalidMode = 252,
        NotSupported = 253,
        InvalidInput = 254,
        NotInitialized = 255,
    };
    static constexpr int MESSAGE_SIZE = 1024;

    ErrorCode code = None;
    char message[MESSAGE_SIZE] = {};

    PellinCVError() = default;
    void clear();
    // Stores the code and the printf-formatted text (cut to 1023
    // characters), and logs "error(<code>): <text>" at error level.
    void set(const ErrorCode& errorCode, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

}  // namespace PellinCV
