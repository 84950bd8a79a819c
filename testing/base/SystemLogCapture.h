// Collects system-log lines for a test instead of sending them to syslog;
// the system log goes back to syslog afterwards.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/syslog/SystemLog.h"

namespace QuorTesting {

class SystemLogCapture {
public:
    SystemLogCapture(const SystemLogCapture&) = delete;
    SystemLogCapture& operator=(const SystemLogCapture&) = delete;

    struct Line {
        int priority;
        std::string text;
    };
    SystemLogCapture() {
        Platform::Syslog::setSink([this](int priority, std::string_view text) {
            std::lock_guard lock(mutex);
            lines.push_back({priority, std::string(text)});
        });
    }
    ~SystemLogCapture() { Platform::Syslog::setSink(nullptr); }

    // How many lines contain the text (at the priority, when given).
    size_t count(const std::string& text, int priority = -1) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (auto& l : lines)
            if (l.text.find(text) != std::string::npos && (priority < 0 || l.priority == priority))
                ++n;
        return n;
    }
    std::string dump() {
        std::lock_guard lock(mutex);
        std::string all;
        for (auto& l : lines)
            all += std::to_string(l.priority) + " " + l.text + "\n";
        return all;
    }
    void clear() {
        std::lock_guard lock(mutex);
        lines.clear();
    }

private:
    std::mutex mutex;
    std::vector<Line> lines;
};

}  // namespace QuorTesting
