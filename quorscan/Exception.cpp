#include "quorscan/Exception.h"

#include <cstring>

namespace quorscan {

Exception::Exception(const char* message) : message_(copy(message)) {}

Exception::Exception(const Exception& other) : std::exception(other), message_(copy(other.message_)) {}

Exception& Exception::operator=(const Exception& other) {
    if (this != &other) {
        char* replacement = copy(other.message_);
        deleteMessage();
        message_ = replacement;
    }
    return *this;
}

Exception::~Exception() noexcept { deleteMessage(); }

const char* Exception::what() const noexcept { return message_ ? message_ : ""; }

char* Exception::copy(const char* message) {
    if (!message)
        return nullptr;
    const std::size_t length = std::strlen(message);
    char* result = new char[length + 1];
    std::memcpy(result, message, length + 1);
    return result;
}

void Exception::deleteMessage() {
    delete[] message_;
    message_ = nullptr;
}

}  // namespace quorscan
