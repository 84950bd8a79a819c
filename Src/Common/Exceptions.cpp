#include "Src/Common/Exceptions.h"

#include <cxxabi.h>

#include <typeinfo>

#include "Src/Common/Log.h"
#include "Src/Common/ThrowException.h"
#include "Src/Common/Utils.h"

namespace BV {
namespace {
constexpr std::string_view BACKTRACE_MARKER = "\nBacktrace:\n";

std::string demangledCurrentExceptionType() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? Utils::demangle(type->name()) : std::string("unknown");
}
}  // namespace

ExceptionBase::ExceptionBase(const std::string& message) : std::runtime_error(buildErrorMessage(message)) {}

std::string ExceptionBase::buildErrorMessage(const std::string& message) { return message; }

std::string ExceptionBase::getBacktrace() const {
    std::string_view text = what();
    auto pos = text.find(BACKTRACE_MARKER);
    if (pos == std::string_view::npos)
        return {};
    return std::string(text.substr(pos + BACKTRACE_MARKER.size()));
}

FileNotFoundException::FileNotFoundException(const std::string& place, const std::string& path)
    : ExceptionBase("Error in " + place + ". File '" + path + "' not found.") {}

FilterException::FilterException(std::string name, int filterType, std::string info, std::string desc)
    : ExceptionBase("FilterName: " + name + "\nType: " + std::to_string(filterType) + "\nAdditionalInfo: " + info +
                    "\nDescription: " + desc + "\n"),
      filterName(std::move(name)),
      type(filterType),
      additionalInfo(std::move(info)),
      description(std::move(desc)) {}

NotImplementedException::NotImplementedException() : ExceptionBase("not yet implemented") {}

OutOfMemoryException::OutOfMemoryException(const std::string& message) : ExceptionBase("Out of memory: " + message) {}

OutOfOpenGlMemoryException::OutOfOpenGlMemoryException(const std::string& message)
    : OutOfMemoryException("[OpenGL] " + message) {}

void fail(const std::string& message) {
    if (!message.empty() && BV_LOG_IS_ON(LogType::ERROR))
        BVLogF(false, LogType::ERROR, __FILE__, __PRETTY_FUNCTION__, __LINE__, "%s \n", message.c_str());
    throw Exception(message);
}

void fail(std::string_view message) { fail(std::string(message)); }

void fail(const char* message) { fail(std::string(message ? message : "")); }

void throwExceptionFromCString(const char* message) { throw Exception(message ? message : ""); }

void throwAnyAccessException(const char* message) { throw AnyAccessException(message ? message : ""); }

namespace {
// Where the line of a failed assertion says it comes from: one place for
// every assertion, whoever failed it.
constexpr const char* ASSERTION_SOURCE = "Src/Common/Debug";
constexpr const char* ASSERTION_FUNCTION = "void BV::mAssert(const bool, const std::string_view &)";
constexpr unsigned ASSERTION_LINE = 50;
}  // namespace

void mAssert(bool condition, const char* message) {
    if (!condition && BV_LOG_IS_ON(LogType::ERROR))
        BVLogF(false, LogType::ERROR, ASSERTION_SOURCE, ASSERTION_FUNCTION, ASSERTION_LINE, "Assertion failed - %s",
               message ? message : "");
}

std::string ExceptionUtils::getExceptionMessage(const std::exception_ptr& exception) noexcept {
    if (!exception)
        return "Exception ptr is null";
    try {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            return e.what();
        } catch (const char* text) {
            return text ? text : "";
        } catch (...) {
            return "Unknown exception of type " + demangledCurrentExceptionType();
        }
    } catch (...) {
        return "Unknown exception";
    }
}

}  // namespace BV
