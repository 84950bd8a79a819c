/*
 * Swaps the shared logger for one that stores lines in memory, and puts the old logger and level
 * mask back on destruction. Writers and readers of the stored lines share one mutex.
 */
#pragma once
// Records every engine log line while alive (and turns all log types on).

#include "Src/Common/Logging.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace BV::Testing {

class LogCapture {
public:
    // The old mask and logger are saved in the initializer list, before the body replaces them.
    LogCapture() : previousMask_(brevantLogLevel), previous_(Logger::sharedLogger()) {
        BVSetLogLevel(LogType::ERROR | LogType::WARNING | LogType::INFO | LogType::DEBUG);
        Logger::setSharedLogger(std::make_shared<CallbackLogger>(
            [this](unsigned, const char* line) {
                std::lock_guard lock(mutex_);
                lines_.emplace_back(line);
            },
            [](char*, std::size_t, unsigned, const char*, const char*, unsigned, CallbackLogger::TimePoint) {
                return std::size_t{0};
            }));
    }
    ~LogCapture() {
        // The callback captures `this`, so the logger is replaced before the members go away.
        Logger::setSharedLogger(previous_);
        BVSetLogLevel(previousMask_);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Counts lines, not occurrences: a line containing `text` twice adds one.
    std::size_t count(const std::string& text) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& line : lines_)
            n += line.find(text) != std::string::npos;
        return n;
    }

private:
    int previousMask_;
    std::shared_ptr<Logger> previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace BV::Testing
