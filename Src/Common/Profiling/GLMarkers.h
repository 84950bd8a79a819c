#pragma once
// GL debug markers around engine GL work, shown by GL debuggers. They act only
// while the DetailedGPU filter is on and the current GL context has
// GL_EXT_debug_marker; the GL layer supplies the calls through a hook.

#include <cstddef>
#include <memory>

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
    static void eventMarker(const char* text, std::size_t length);
    static void pushMarker(const char* text, std::size_t length);
    static void popMarker();

    // Installed by the GL layer; empty (no markers) until then.
    static void setHook(std::shared_ptr<IGLDebugMarkerHook> hook);
};

}  // namespace BV
