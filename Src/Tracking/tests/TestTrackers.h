#pragma once
// Small trackers for the framework's tests: each records when it ran and can
// be told its dependencies, where it runs and whether it fails.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/TrackingData.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace BV::Tracking::Testing {

// The order in which trackers ran, shared by the trackers of one test.
class RunLog {
public:
    void add(TrackingRequirements bit) {
        std::lock_guard lock(mutex_);
        order_.push_back(bit);
    }
    std::vector<TrackingRequirements> order() const {
        std::lock_guard lock(mutex_);
        return order_;
    }
    // The position of `bit` in the order, or -1.
    int positionOf(TrackingRequirements bit) const {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (order_[i] == bit)
                return static_cast<int>(i);
        return -1;
    }

private:
    mutable std::mutex mutex_;
    std::vector<TrackingRequirements> order_;
};

struct TestTrackerConfig {
    TrackingRequirements bit = 0;
    TrackingRequirements dependencies = TrackingRequirement::CAMERA_INFO;
    std::optional<TrackingRequirements> optionalDependencies{};  // default: as dependencies
    bool async = false;
    bool fails = false;
    bool log = true;  // false: the run log does not hear of it
};

class TestTracker : public BaseTracker {
public:
    TestTracker(TestTrackerConfig config, RunLog* log) : config_(config), log_(log) {}

    bool shouldRunAsync() const override { return config_.async; }
    TrackingRequirements getDependencies() const override { return config_.dependencies; }
    TrackingRequirements getOptionalDependencies() const override {
        return config_.optionalDependencies.value_or(config_.dependencies);
    }
    void track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData*, const TrackingParameters&) override {
        ranOn = std::this_thread::get_id();
        ++calls;
        if (log_ && config_.log)
            log_->add(config_.bit);
        if (config_.fails)
            throw std::runtime_error("tracker " + std::to_string(config_.bit) + " failed");
    }

    std::atomic<int> calls{0};
    std::thread::id ranOn;

private:
    TestTrackerConfig config_;
    RunLog* log_;
};

}  // namespace BV::Tracking::Testing
