/*
 * Replaces the shared logger with a callback that appends each line to a list under a mutex;
 * readers get a copy of that list.
 */
#pragma once
// Records the engine's log lines (without prefix) for the life of the object.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Src/Common/Logging.h"

namespace BV::Testing {

class CapturedLog {
public:
    CapturedLog() {
        Logger::setSharedLogger(std::make_shared<CallbackLogger>(
            [this](unsigned type, const char* line) {
                std::lock_guard lock(mutex_);
                lines_.push_back({type, line});
            },
            nullptr));
    }
    // Installs a new default logger, not the one that was set before, so an outer CapturedLog
    // stops recording when an inner one ends.
    ~CapturedLog() { Logger::setSharedLogger(std::make_shared<DefaultLogger>()); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    struct Line {
        unsigned type;
        std::string text;
    };
    std::vector<Line> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        // lines() takes the lock itself; holding the mutex here as well would deadlock.
        for (auto& line : lines())
            out.push_back(line.text);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace BV::Testing
