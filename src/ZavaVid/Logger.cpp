#include "src/ZavaVid/Logger.h"

#include <atomic>

namespace ZavaVid {
namespace {
std::atomic<int> mask{6};  // warnings and information
}  // namespace

void Logger::setLogLevel(int newMask) noexcept { mask.store(newMask, std::memory_order_relaxed); }
int Logger::logLevel() noexcept { return mask.load(std::memory_order_relaxed); }
bool Logger::isLevelEnabled(unsigned level) noexcept { return (level & static_cast<unsigned>(logLevel())) != 0; }

}  // namespace ZavaVid
