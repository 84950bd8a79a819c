#pragma once
// The engine's exception family. Every error the engine throws derives from
// BV::ExceptionBase; boundaries catch std::exception and log what().

#include <cstdint>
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

class AnyAccessException : public Exception {
    using Exception::Exception;
};
// Carries the pixel-buffer status code beside its message.
class PixelBufferTextureException : public Exception {
public:
    using Exception::Exception;
    PixelBufferTextureException(const std::string& message, std::int32_t code) : Exception(message), code_(code) {}
    std::int32_t code() const { return code_; }

private:
    std::int32_t code_ = 0;
};
class DiorelOpenGLException : public Exception {
    using Exception::Exception;
};

namespace Diorel {
// Lens-side errors: the message is "[Diorel] " followed by the text.
class DiorelException : public Exception {
public:
    explicit DiorelException(const std::string& message) : Exception("[Diorel] " + message) {}
};
class LensSideException : public DiorelException {
    using DiorelException::DiorelException;
};
class ShaderException : public LensSideException {
    using LensSideException::LensSideException;
};
class VisibilityFailException : public LensSideException {
    using LensSideException::LensSideException;
};
}  // namespace Diorel

class JavascriptException : public Diorel::LensSideException {
    using Diorel::LensSideException::LensSideException;
};

class FileNotFoundException : public ExceptionBase {
public:
    FileNotFoundException(const std::string& place, const std::string& path);
};

class FilterException : public ExceptionBase {
public:
    FilterException(std::string filterName, int type, std::string additionalInfo, std::string description);
    const std::string filterName;
    const int type;
    const std::string additionalInfo;
    const std::string description;
};

class NotImplementedException : public ExceptionBase {
public:
    NotImplementedException();
};

class OutOfMemoryException : public ExceptionBase {
public:
    explicit OutOfMemoryException(const std::string& message);
};

class OutOfOpenGlMemoryException : public OutOfMemoryException {
public:
    explicit OutOfOpenGlMemoryException(const std::string& message);
};

// Logs the message at error level (when that type is on) and throws BV::Exception.
[[noreturn]] void fail(const std::string& message);
[[noreturn]] void fail(std::string_view message);
[[noreturn]] void fail(const char* message);

[[noreturn]] void throwAnyAccessException(const char* message);

// Engine assertion: a failed condition logs "Assertion failed - <message>" and
// execution continues.
void mAssert(bool condition, const char* message);

namespace ExceptionUtils {
// Text of any captured exception, including ones not derived from std::exception.
std::string getExceptionMessage(const std::exception_ptr& exception) noexcept;
}  // namespace ExceptionUtils

}  // namespace BV
