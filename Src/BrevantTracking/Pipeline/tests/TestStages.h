#pragma once
// Stages for the compiler's tests: each records its initialisations, releases and runs
// in a shared log, and can refuse to initialise, throw from it, or wait on a gate first.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Processing/PipelineStage.h"

namespace BV::Testing {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
};

struct StageLog {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(std::move(entry));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(entries, {});
    }
};

class RecordingStage : public PipelineStage {
    BV_OBJECT_HANDLE(RecordingStage, PipelineStage)

public:
    RecordingStage();
    RecordingStage(std::string name, std::shared_ptr<StageLog> log);
    bool initialize(PipelineContext& context) override;
    void deinitialize() override;
    bool execute(Frame& frame) override;
    void failInitialize(bool fail);
    // Initialisation throws std::domain_error instead of returning.
    void throwOnInitialize(bool raise);
    void waitBeforeInitialize(std::shared_ptr<Gate> gate);
};

}  // namespace BV::Testing
