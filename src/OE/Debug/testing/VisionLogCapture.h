/*
 * The constructor installs a callback in the static logger that appends to a vector under a mutex,
 * the readers copy that vector under the same mutex, and the destructor clears the callback.
 */
#pragma once
// Records the vision logger's callback lines while alive; afterwards the
// logger prints to standard output again.

#include <mutex>
#include <string>
#include <vector>

#include "src/OE/Debug/LogDebugProfile.h"

namespace OE::Testing {

class VisionLogCapture {
public:
    struct Line {
        std::uint32_t level;
        std::string function;
        std::string text;
        std::uint32_t sourceLine = 0;
        std::string source;
    };

    VisionLogCapture() {
        Logger::setLogCallback([this](std::uint32_t level, const char* source, const char* function,
                                      std::uint32_t sourceLine, const std::string& text) {
            std::lock_guard guard(mutex_);
            // The C strings become std::string copies here, so a Line stays valid after the call;
            // source and function must not be null.
            lines_.push_back({level, function, text, sourceLine, source});
        });
    }
    ~VisionLogCapture() { Logger::setLogCallback({}); }
    // The callback holds this object's address: a copy would receive no lines, and its destructor
    // would clear the callback too early.
    VisionLogCapture(const VisionLogCapture&) = delete;
    VisionLogCapture& operator=(const VisionLogCapture&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const Line& line : lines())
            result.push_back(line.text);
        return result;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace OE::Testing
