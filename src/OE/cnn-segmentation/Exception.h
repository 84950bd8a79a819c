#pragma once
// The error of the seg models: a code with an optional message.

#include <exception>
#include <string>

namespace seg {

class Exception : public std::exception {
public:
    enum Code : int {
        INPUT_EMPTY = 0,
        RUNTIME_ERROR = 1,
        MODEL_NOT_FOUND = 2,
        OPTIONS_INVALID = 3,
        LABEL_OUT_OF_RANGE = 4,
        SCORES_EMPTY = 5,
        MASK_EMPTY = 6,
    };

    explicit Exception(int code) : code(code) {}
    Exception(int code, std::string message) : code(code), message(std::move(message)) {}
    // The message when given, else the code's text ("Unknown error" outside 0-6).
    const char* what() const noexcept override;

    int code;
    std::string message;
};

}  // namespace seg
