// GPU markers over the real GL layer: a fence per marker, waited on by the recorder thread's
// own shared context.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingDaemon.h"
#include "testing/gl/GLTestContext.h"

using namespace BV;

namespace {
// Gathers what the daemon writes. It is declared outside the engine's block in the test, so it
// outlives the daemon that refers to it.
struct Recorded {
    std::mutex mutex;
    std::string bytes;
};

class KeepingDaemon final : public ProfilingDaemon {
public:
    explicit KeepingDaemon(Recorded& recorded) : recorded_(recorded) {}

protected:
    // Appends exactly the used bytes, zeros included, under the lock because the write may come
    // from another thread than the test's.
    bool writeData(ProfilingEngine&, const RecordingBuffer& buffer) override {
        std::lock_guard guard(recorded_.mutex);
        recorded_.bytes.append(reinterpret_cast<const char*>(buffer.data), buffer.used);
        return true;
    }

private:
    Recorded& recorded_;
};
}  // namespace

TEST(GPUMarkerRecording, AMarkerIsRecordedOnceTheGPUHasPassedIt) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    Recorded recorded;
    {
        ProfilingEngine engine;
        engine.registerDaemonFactory([&] { return std::make_unique<KeepingDaemon>(recorded); });
        engine.enableFilter("FramesCPU");
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(engine.addGPUMarker(true, "clear", MarkerCommand::End, 0));
        // Sends the fence to the GPU. A wait in another context does not flush this one, so the
        // fence might otherwise never signal.
        glFlush();
        engine.stopGPURecorders();
        engine.disableFilter("FramesCPU");
    }
    // The length is given so that the closing zero counts: 11 characters and the terminator.
    const std::string_view text("[GPU] clear\0", 12);
    EXPECT_NE(recorded.bytes.find(text), std::string::npos) << "the recorder thread wrote the marker's record";
}
