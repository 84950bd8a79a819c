/*
 * Checks how GPU markers become profiling records, using a fake GL layer. addGPUMarker creates a
 * fence in the current context, and a recorder for that context waits for the fence, removes it
 * and writes the record. Tests run their markers inside gpuRecords, which stops the recorders
 * before it returns the captured records, so the fake's counters are final when they are checked.
 * Contexts are plain numbers cast to pointers and are never dereferenced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Src/Common/Profiling/GPUContextRecorder.h"
#include "Src/Common/Profiling/GPUMarkerScope.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/tests/Profiling/ProfilingTestSupport.h"

using namespace BV;

namespace {

// Contexts as numbers. The GL layer's fence type is not linked here: a marker's fence points
// at a stand-in, which only these hooks look into; a fence marked failing makes its wait fail.
struct FakeFence {
    bool failing = false;
};
// Valid only for fences made by FakeGpu::createFence, where a FakeFence really lies at that
// address.
FakeFence& fakeOf(FenceSyncObject& fence) { return reinterpret_cast<FakeFence&>(fence); }

// Recorders may call these hooks while the test thread is using the fake, hence the atomics and
// the mutex around the containers.
struct FakeGpu final : IGPUProfilingHooks {
    bool fencesSupported() override { return supported; }
    void* currentContext() override { return current; }
    void* createSharedContext(void* recorded) override {
        std::lock_guard guard(mutex);
        shared.insert(recorded);
        // Gives each newly recorded context its own non-null handle: 0x1001 for the first, 0x1002
        // for the second.
        return reinterpret_cast<void*>(0x1000 + shared.size());
    }
    void makeCurrent(void*) override {}
    void deleteContext(void*) override { ++deleted; }
    std::shared_ptr<FenceSyncObject> createFence() override {
        // The exchange clears the flag as it reads it, so exactly one fence fails.
        auto fake = std::make_shared<FakeFence>(FakeFence{failNextFence.exchange(false)});
        // The aliasing constructor shares ownership of the FakeFence while exposing the other
        // pointer type, so the last release destroys a FakeFence and never touches a
        // FenceSyncObject.
        std::shared_ptr<FenceSyncObject> fence(fake, reinterpret_cast<FenceSyncObject*>(fake.get()));
        std::lock_guard guard(mutex);
        // Kept as weak pointers, so that the list itself does not keep a fence alive and tests can
        // see when it was released.
        made.push_back(fence);
        return fence;
    }
    bool clientWait(FenceSyncObject& fence) override { return !fakeOf(fence).failing; }
    void removeFence(FenceSyncObject&) override { ++removed; }

    bool supported = true;
    void* current = reinterpret_cast<void*>(0x10);
    std::atomic<bool> failNextFence{false};
    std::atomic<int> deleted{0}, removed{0};
    std::mutex mutex;
    std::set<void*> shared;
    std::vector<std::weak_ptr<FenceSyncObject>> made;
};

class GPUMarkers : public ::testing::Test {
protected:
    void SetUp() override { GPUProfiling::registerHooks(gpu); }
    void TearDown() override { GPUProfiling::registerHooks(nullptr); }

    // The GPU records an engine received, once it is gone (its recorders finish first).
    std::vector<Testing::ParsedRecord> gpuRecords(const std::function<void(ProfilingEngine&)>& use) {
        // Declared outside the engine's block because the engine's daemon writes into it until the
        // engine is gone.
        Testing::Capture capture;
        {
            ProfilingEngine engine;
            engine.registerDaemonFactory([&] { return std::make_unique<Testing::CapturingDaemon>(capture); });
            engine.enableFilter("FramesCPU");
            use(engine);
            // The recorders are stopped while the filter is still on, so that their last records
            // still reach the daemon.
            engine.stopGPURecorders();
            engine.disableFilter("FramesCPU");
        }
        std::vector<Testing::ParsedRecord> gpu;
        // Other records arrive in the same capture; GPU ones are recognised by the prefix of their
        // first field.
        for (const auto& record : capture.records(nullptr))
            if (!record.fields.empty() && record.fields[0].text.starts_with("[GPU] "))
                gpu.push_back(record);
        return gpu;
    }

    std::shared_ptr<FakeGpu> gpu = std::make_shared<FakeGpu>();
};

}  // namespace

TEST_F(GPUMarkers, MarkersBecomeRecordsInFenceOrder) {
    const auto records = gpuRecords([&](ProfilingEngine& engine) {
        EXPECT_FALSE(engine.addGPUMarker(false, "off", MarkerCommand::Begin, 0));
        EXPECT_TRUE(engine.addGPUMarker(true, "draw", MarkerCommand::Begin, 0));
        // Applies to the next marker only, "lost"; the two after it get working fences.
        gpu->failNextFence = true;
        EXPECT_TRUE(engine.addGPUMarker(true, "lost", MarkerCommand::End, 0));
        // Command 0 adds no field, so this record has the name alone. The next one carries name,
        // command and value, with 42 as its third field.
        EXPECT_TRUE(engine.addGPUMarker(true, "plain", static_cast<MarkerCommand>(0), 0));
        EXPECT_TRUE(engine.addGPUMarker(true, "valued", MarkerCommand::End, 42));
    });
    ASSERT_EQ(records.size(), 3u) << "the marker whose wait failed is dropped";
    EXPECT_EQ(records[0].fields[0].text, "[GPU] draw");
    ASSERT_EQ(records[0].fieldCount, 2u);
    EXPECT_TRUE(records[0].isCommand(1, MarkerCommand::Begin));
    EXPECT_EQ(records[0].size, 43u);
    EXPECT_EQ(records[1].fieldCount, 1u);
    EXPECT_EQ(records[2].fields[2].value, 42);
    EXPECT_EQ(gpu->removed.load(), 4) << "every fence is removed, the failed one too";
    ASSERT_EQ(gpu->made.size(), 4u);
    for (const auto& fence : gpu->made)
        EXPECT_TRUE(fence.expired()) << "a fence object goes with its marker";
    EXPECT_EQ(gpu->deleted.load(), 1) << "the recorder's own context";
}

TEST_F(GPUMarkers, AScopeEndsItsPairOnEveryWayOutAndRecordsNothingWhenOff) {
    const auto records = gpuRecords([&](ProfilingEngine& engine) {
        { GPUMarkerScope scope(true, "scoped", engine); }
        try {
            // The throw leaves the block before its normal end, so the End marker can only come
            // from the destructor during unwinding.
            GPUMarkerScope scope(true, "thrown", engine);
            throw std::runtime_error("leaves the scope");
        } catch (const std::runtime_error&) {
        }
        GPUMarkerScope off(false, "off", engine);
    });
    ASSERT_EQ(records.size(), 4u);
    // Records 0 and 1 belong to "scoped", 2 and 3 to "thrown"; even ones begin and odd ones end.
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].fields[0].text, i < 2 ? "[GPU] scoped" : "[GPU] thrown");
        EXPECT_TRUE(records[i].isCommand(1, i % 2 == 0 ? MarkerCommand::Begin : MarkerCommand::End)) << i;
    }
}

TEST_F(GPUMarkers, OneRecorderPerContextAndNoneWithoutFencesOrContext) {
    gpuRecords([&](ProfilingEngine& engine) {
        EXPECT_TRUE(engine.addGPUMarker(true, "a", MarkerCommand::Begin, 0));
        gpu->current = reinterpret_cast<void*>(0x20);
        EXPECT_TRUE(engine.addGPUMarker(true, "b", MarkerCommand::Begin, 0));
        EXPECT_NE(engine.getGPURecorderFromCurrent(), nullptr);
        // 0x20 already has a recorder and null is no context, so neither call may create another
        // one: the counts below stay at 2.
        engine.addGPUContextToRecord(reinterpret_cast<void*>(0x20));
        engine.addGPUContextToRecord(nullptr);
        gpu->current = nullptr;
        EXPECT_FALSE(engine.addGPUMarker(true, "c", MarkerCommand::Begin, 0));
        EXPECT_EQ(engine.getGPURecorderFromCurrent(), nullptr);
        gpu->current = reinterpret_cast<void*>(0x10);
        // Context 0x10 has a recorder from the first marker, yet without fence support a marker is
        // still refused.
        gpu->supported = false;
        EXPECT_FALSE(engine.addGPUMarker(true, "d", MarkerCommand::Begin, 0));
    });
    EXPECT_EQ(gpu->shared.size(), 2u);
    EXPECT_EQ(gpu->deleted.load(), 2);

    GPUProfiling::registerHooks(nullptr);
    ProfilingEngine engine;
    EXPECT_FALSE(engine.addGPUMarker(true, "no GL layer", MarkerCommand::Begin, 0));
    GPUContextRecorder recorder(nullptr, engine);  // no hooks installed: no context to make
    // With no GL layer to relate the two clocks, the time comes back unchanged.
    EXPECT_EQ(recorder.transformGPUtoCPUNano(123), 123);
}
