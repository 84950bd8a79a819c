/*
 * Checks that GL markers never reach the registered hook while the DetailedGPU filter is off, even
 * with the other filters on.
 */
#include <gtest/gtest.h>

#include "Src/Common/Profiling/GLMarkers.h"
#include "Src/Common/Profiling/ProfilingEngine.h"

namespace BV {
namespace {

class CountingHook : public IGLDebugMarkerHook {
public:
    bool hasDebugMarkers() override {
        ++queries;
        return true;
    }
    void insertEventMarker(int, const char*) override { ++calls; }
    void pushGroupMarker(int, const char*) override { ++calls; }
    void popGroupMarker() override { ++calls; }
    int queries = 0;
    int calls = 0;
};

TEST(GLMarkers, SilentWhileDetailedGpuIsOff) {
    auto hook = std::make_shared<CountingHook>();
    BVGLMarkers::registerHook(hook);
    ProfilingEngine engine;
    engine.enableAllFilters();  // DetailedGPU is not allowed in this program
    BVGLMarkers::pushMarker("draw");
    BVGLMarkers::eventMarker({"draw", 4});
    BVGLMarkers::popMarker();
    engine.disableAllFilters();
    // The hook is registered process-wide, so it is taken out again for later tests.
    BVGLMarkers::registerHook(nullptr);
    // Not even hasDebugMarkers may be asked: the filter check comes first.
    EXPECT_EQ(hook->queries, 0);
    EXPECT_EQ(hook->calls, 0);
}

}  // namespace
}  // namespace BV
