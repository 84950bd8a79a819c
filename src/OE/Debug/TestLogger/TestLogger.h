#pragma once
// Per-frame statistics of a vision system for tests: values recorded by name
// while a frame runs, filed as one entry by LogFrameStats, read back as JSON.

#include <Eigen/Core>
#include <cstdint>
#include <memory>
#include <string>

namespace OE {

class Pose;

class TestLogger {
public:
    TestLogger();
    ~TestLogger();

    void SetCurrentFrameStat(const std::string& name, const double& value);
    void SetCurrentFrameStat(const std::string& name, const float& value);
    void SetCurrentFrameStat(const std::string& name, const int& value);
    void SetCurrentFrameStat(const std::string& name, const long long& value);
    void SetCurrentFrameStat(const std::string& name, const unsigned long long& value);
    void SetCurrentFrameStat(const std::string& name, unsigned long value);
    void SetCurrentFrameStat(const std::string& name, const bool& value);
    void SetCurrentFrameStat(const std::string& name, const std::string& value);
    // [R | t] row by row (12 numbers).
    void SetCurrentFrameStat(const std::string& name, const Pose& value);
    // Column by column (16 numbers).
    void SetCurrentFrameStat(const std::string& name, const Eigen::Matrix4d& value);

    // Files the current frame (null when nothing was recorded) and starts a new one.
    void LogFrameStats();
    // The whole log, indented by 2, with a final newline; "null\n" before any frame.
    std::string getCompleteLogStats() const;

    // Records the seconds from its making to its end under `name`; nothing without a logger.
    class ScopedTimer {
    public:
        ScopedTimer(const char* name, std::shared_ptr<TestLogger> logger);
        ~ScopedTimer();
        ScopedTimer(const ScopedTimer&) = delete;
        ScopedTimer& operator=(const ScopedTimer&) = delete;

    private:
        const char* name_;
        std::shared_ptr<TestLogger> logger_;
        std::int64_t start_;
    };

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace OE
