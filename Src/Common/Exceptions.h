#pragma once
// The engine's exception family. Every error the engine throws derives from
// BV::ExceptionBase; boundaries catch std::exception and log what(). Code that
// throws or catches only BV::Exception includes ExceptionBase.h alone.

#include <cstdint>
#include <string>

#include "Src/Common/ExceptionBase.h"

namespace BV {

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

[[noreturn]] void throwAnyAccessException(const char* message);

}  // namespace BV
