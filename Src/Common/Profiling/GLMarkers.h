#pragma once
// GL debug markers around engine GL work, shown by GL debuggers. They act only
// while the DetailedGPU filter is on and the current GL context has
// GL_EXT_debug_marker; the GL layer supplies the calls through a hook.

#include <cstddef>
#include <memory>

#include "Src/Common/PascalStringRef.h"

namespace BV {

class IGLDebugMarkerHook {
public:
    virtual ~IGLDebugMarkerHook() = default;
    // Whether the current GL context reports GL_EXT_debug_marker.
    virtual bool hasDebugMarkers() = 0;
    virtual void insertEventMarker(int length, const char* text) = 0;
    virtual void pushGroupMarker(int length, const char* text) = 0;
    virtual void popGroupMarker() = 0;
};

class BVGLMarkers {
public:
    static void eventMarker(PascalStringRef text);
    static void pushMarker(PascalStringRef text);
    static void popMarker();

    // Installed by the GL layer; empty (no markers) until then.
    static void registerHook(std::shared_ptr<IGLDebugMarkerHook> hook);
};

}  // namespace BV
