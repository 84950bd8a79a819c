#pragma once
// The front end's failures. Every text but a user-visible one reads
// "Exception in <class>.<function>::<message>" and is printed to standard
// error as soon as it is built, whatever the log mask.

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace ZavaVid {

class RuntimeException : public std::runtime_error {
public:
    RuntimeException(const std::string& className, const std::string& functionName, const std::string& message);
};

class FileException : public RuntimeException {
public:
    FileException(const std::string& className, const std::string& functionName, const std::string& path);
};

class FileWriteException : public FileException {
public:
    FileWriteException(const std::string& className, const std::string& functionName, const std::string& path);
};

class MethodNotImplemented : public RuntimeException {
public:
    MethodNotImplemented(const std::string& className, const std::string& functionName);
};

// A problem of the user's model: the text alone, logged at error level.
class UserVisibleException : public std::runtime_error {
public:
    explicit UserVisibleException(const std::string& message);
};

class InvalidArgumentException : public std::invalid_argument {
public:
    InvalidArgumentException(const std::string& className, const std::string& functionName, const std::string& message);
};

// The class text of a member function: the type name of its object pointer.
template <class T>
std::string ClassName(T* self) {
    return typeid(self).name();
}

// "Condition <expression> should be false|true".
std::string ConditionMessage(const std::string& expression, bool shouldBe);

}  // namespace ZavaVid
