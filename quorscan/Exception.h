#pragma once
// The scanner's exceptions. Each kind owns a copy of its fixed English message.

#include <exception>

namespace quorscan {

class Exception : public std::exception {
public:
    Exception() = default;
    explicit Exception(const char* message);
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    ~Exception() noexcept override;

    // The message, or "" when there is none.
    const char* what() const noexcept override;

private:
    static char* copy(const char* message);
    void deleteMessage();

    char* message_ = nullptr;
};

class IllegalArgumentException : public Exception {
public:
    IllegalArgumentException() = default;
    explicit IllegalArgumentException(const char* message) : Exception(message) {}
};

// Base of reading failures; never thrown itself.
class ReaderException : public Exception {
public:
    explicit ReaderException(const char* message) : Exception(message) {}
};

class IllegalStateException : public ReaderException {
public:
    explicit IllegalStateException(const char* message) : ReaderException(message) {}
};

// A word that cannot be corrected.
class ReedSolomonException : public Exception {
public:
    explicit ReedSolomonException(const char* message) : Exception(message) {}
};

}  // namespace quorscan
