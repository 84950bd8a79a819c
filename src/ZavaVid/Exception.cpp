#include "src/ZavaVid/Exception.h"

#include <cstdio>

#include "src/ZavaVid/Logger.h"

namespace ZavaVid {
namespace {
std::string exceptionText(const std::string& className, const std::string& functionName, const std::string& message) {
    std::string text = "Exception in " + className + "." + functionName + "::" + message;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return text;
}
}  // namespace

RuntimeException::RuntimeException(const std::string& className, const std::string& functionName,
                                   const std::string& message)
    : std::runtime_error(exceptionText(className, functionName, message)) {}

FileException::FileException(const std::string& className, const std::string& functionName, const std::string& path)
    : RuntimeException(className, functionName, "File not found : " + path) {}

FileWriteException::FileWriteException(const std::string& className, const std::string& functionName,
                                       const std::string& path)
    : FileException(className, functionName, "Cannot write to file : " + path) {}

MethodNotImplemented::MethodNotImplemented(const std::string& className, const std::string& functionName)
    : RuntimeException(className, functionName, "Method not implemented : " + functionName) {}

UserVisibleException::UserVisibleException(const std::string& message) : std::runtime_error(message) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, "src/ZavaVid/Exception", "UserVisibleException", __LINE__,
                    "Failed to convert model: %s", message.c_str());
}

InvalidArgumentException::InvalidArgumentException(const std::string& className, const std::string& functionName,
                                                   const std::string& message)
    : std::invalid_argument(exceptionText(className, functionName, message)) {}

std::string ConditionMessage(const std::string& expression, bool shouldBe) {
    return "Condition " + expression + (shouldBe ? " should be true" : " should be false");
}

}  // namespace ZavaVid
