/*
 * Passes debug markers to one process-wide hook, provided the detailed GPU filter is on and the
 * hook reports marker support; otherwise the calls do nothing.
 */
#include "Src/Common/Profiling/GLMarkers.h"

#include <climits>
#include <mutex>

#include "Src/Common/Profiling/ProfilingFilter.h"

namespace BV {
namespace {

struct HookSlot {
    std::mutex mutex;
    std::shared_ptr<IGLDebugMarkerHook> hook;
};

HookSlot& slot() {
    static HookSlot instance;
    return instance;
}

// The hook to call now, or null when markers are off.
std::shared_ptr<IGLDebugMarkerHook> activeHook() {
    if (!ProfilingFilter::DetailedGPU->isEnabled())
        return nullptr;
    std::shared_ptr<IGLDebugMarkerHook> hook;
    {
        // Only the pointer is copied under the lock. The hook runs outside it, and the copy keeps
        // it alive if another is registered meanwhile.
        std::lock_guard guard(slot().mutex);
        hook = slot().hook;
    }
    return hook && hook->hasDebugMarkers() ? hook : nullptr;
}

// The hook takes an int; a plain cast of a larger length could turn negative.
int glLength(std::size_t length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

}  // namespace

void BVGLMarkers::eventMarker(PascalStringRef text) {
    if (auto hook = activeHook())
        hook->insertEventMarker(glLength(text.length), text.data);
}

void BVGLMarkers::pushMarker(PascalStringRef text) {
    if (auto hook = activeHook())
        hook->pushGroupMarker(glLength(text.length), text.data);
}

void BVGLMarkers::popMarker() {
    if (auto hook = activeHook())
        hook->popGroupMarker();
}

// Replaces the previous hook; null turns markers off.
void BVGLMarkers::registerHook(std::shared_ptr<IGLDebugMarkerHook> hook) {
    std::lock_guard guard(slot().mutex);
    slot().hook = std::move(hook);
}

}  // namespace BV
