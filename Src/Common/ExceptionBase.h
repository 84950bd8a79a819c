#pragma once
// The root of the engine's exception family and the calls most code needs:
// BV::Exception, fail() and mAssert(). The particular exceptions are in
// Exceptions.h, so that a change to one of them rebuilds only its users.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace BV {

class ExceptionBase : public std::runtime_error {
public:
    explicit ExceptionBase(const std::string& message);
    static std::string buildErrorMessage(const std::string& message);
    std::string getBacktrace() const;
};

class Exception : public ExceptionBase {
public:
    explicit Exception(const std::string& message) : ExceptionBase(message) {}
};

// Logs the message at error level (when that type is on) and throws BV::Exception.
[[noreturn]] void fail(const std::string& message);
[[noreturn]] void fail(std::string_view message);
[[noreturn]] void fail(const char* message);

// Engine assertion: a failed condition logs "Assertion failed - <message>" and
// execution continues.
void mAssert(bool condition, const char* message);

namespace ExceptionUtils {
// Text of any captured exception, including ones not derived from std::exception.
std::string getExceptionMessage(const std::exception_ptr& exception) noexcept;
}  // namespace ExceptionUtils

}  // namespace BV
