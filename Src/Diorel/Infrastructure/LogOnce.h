#pragma once
// A log line that is written at most once.

#include <cstdint>
#include <string>

namespace BV::Diorel::Infrastructure {

class LogOnce {
public:
    LogOnce(std::string message, uint32_t levels) : message_(std::move(message)), levels_(levels) {}
    void logOnce();
    bool done() const { return done_; }

private:
    std::string message_;
    uint32_t levels_;
    bool done_ = false;
};

}  // namespace BV::Diorel::Infrastructure
