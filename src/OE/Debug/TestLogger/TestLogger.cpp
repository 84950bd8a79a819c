/*
 * Collects named values into a JSON object for the running frame and appends that object to a JSON
 * array when the frame is filed. The setters differ only in how they turn their argument into
 * JSON; all then go through one template that takes the lock. A scoped timer feeds the same path
 * from its destructor.
 */
#include "src/OE/Debug/TestLogger/TestLogger.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "src/OE/Common/Pose.h"
#include "src/OE/Debug/Timers.h"

namespace OE {

struct TestLogger::Impl {
    template <class T>
    void SetCurrentFrameStats(const std::string& name, T&& value) {
        std::lock_guard guard(lock);
        // Null marks a frame with nothing recorded, and LogFrameStats files it as such; the first
        // value makes it an object.
        if (currentFrame.is_null())
            currentFrame = nlohmann::json::object();
        // A name recorded twice in a frame keeps the later value.
        currentFrame[name] = std::forward<T>(value);
    }

    nlohmann::json completeLog;
    nlohmann::json currentFrame;
    std::mutex lock;
};

TestLogger::TestLogger() : impl_(std::make_unique<Impl>()) {}
TestLogger::~TestLogger() = default;

void TestLogger::SetCurrentFrameStat(const std::string& name, const double& value) {
    impl_->SetCurrentFrameStats(name, value);
}
void TestLogger::SetCurrentFrameStat(const std::string& name, const float& value) {
    impl_->SetCurrentFrameStats(name, static_cast<double>(value));
}
void TestLogger::SetCurrentFrameStat(const std::string& name, const int& value) {
    impl_->SetCurrentFrameStats(name, value);
}
void TestLogger::SetCurrentFrameStat(const std::string& name, const long long& value) {
    impl_->SetCurrentFrameStats(name, value);
}
void TestLogger::SetCurrentFrameStat(const std::string& name, const unsigned long long& value) {
    impl_->SetCurrentFrameStats(name, value);
}
// A type distinct from unsigned long long even where both have 64 bits; without this overload such
// a call would be ambiguous among the arithmetic ones.
void TestLogger::SetCurrentFrameStat(const std::string& name, unsigned long value) {
    impl_->SetCurrentFrameStats(name, value);
}
void TestLogger::SetCurrentFrameStat(const std::string& name, const bool& value) {
    impl_->SetCurrentFrameStats(name, value);
}
void TestLogger::SetCurrentFrameStat(const std::string& name, const std::string& value) {
    impl_->SetCurrentFrameStats(name, value);
}

void TestLogger::SetCurrentFrameStat(const std::string& name, const Pose& value) {
    nlohmann::json numbers = nlohmann::json::array();
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            numbers.push_back(value.rotationMatrix(row, col));
        // The translation closes each row, so it lands at indices 3, 7 and 11.
        numbers.push_back(value.Translation()[row]);
    }
    impl_->SetCurrentFrameStats(name, std::move(numbers));
}

void TestLogger::SetCurrentFrameStat(const std::string& name, const Eigen::Matrix4d& value) {
    nlohmann::json numbers = nlohmann::json::array();
    // Indexing by row and column fixes the output order whatever the matrix's storage order.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            numbers.push_back(value(row, col));
    impl_->SetCurrentFrameStats(name, std::move(numbers));
}

void TestLogger::LogFrameStats() {
    std::lock_guard guard(impl_->lock);
    if (impl_->completeLog.is_null())
        impl_->completeLog = nlohmann::json::array();
    impl_->completeLog.push_back(impl_->currentFrame);
    // Back to null, so no value carries over into the next frame.
    impl_->currentFrame = nlohmann::json();
}

std::string TestLogger::getCompleteLogStats() const { return impl_->completeLog.dump(2) + "\n"; }

// The name is kept as a pointer and must outlive the timer, as a string literal does. The shared
// pointer keeps the logger alive until the time is recorded.
TestLogger::ScopedTimer::ScopedTimer(const char* name, std::shared_ptr<TestLogger> logger)
    : name_(name), logger_(std::move(logger)), start_(steadyNowNanoseconds()) {}

// The time goes to the frame current when the scope ends: a timer still alive across LogFrameStats
// records into the next frame. 2,500,000 ns is stored as 0.0025.
TestLogger::ScopedTimer::~ScopedTimer() {
    if (logger_)
        logger_->SetCurrentFrameStat(name_, static_cast<double>(steadyNowNanoseconds() - start_) / 1e9);
}

}  // namespace OE
