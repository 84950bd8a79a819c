/*
 * Gives the foundation a GL string reader and a debug marker hook, each of which checks for a
 * current context or a loaded entry point before it calls GL.
 */
#include "Src/OpenGL/GLFoundationHooks.h"

#include "Src/Common/Profiling/GLMarkers.h"
#include "Src/Common/Utils.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <epoxy/gl.h>

#include <mutex>

namespace BV::OpenGL {

namespace {

class DebugMarkerHook : public IGLDebugMarkerHook {
public:
    bool hasDebugMarkers() override { return getOpenGLContext() && caps()->debugMarker; }
    void insertEventMarker(int length, const char* text) override {
        if (bvglInsertEventMarkerEXT)
            bvglInsertEventMarkerEXT(length, text);
    }
    void pushGroupMarker(int length, const char* text) override {
        if (bvglPushGroupMarkerEXT)
            bvglPushGroupMarkerEXT(length, text);
    }
    void popGroupMarker() override {
        if (bvglPopGroupMarkerEXT)
            bvglPopGroupMarkerEXT();
    }
};

const char* readGlString(unsigned name) {
    // glGetString has no defined result without a current context, so the reader answers null
    // instead.
    if (!getOpenGLContext())
        return nullptr;
    return reinterpret_cast<const char*>(glGetString(name));
}

}  // namespace

void installFoundationHooks() {
    // Concurrent first callers wait until both hooks are set. If setting them throws, the flag
    // stays unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        Utils::setGlStringReader(&readGlString);
        BVGLMarkers::setHook(std::make_shared<DebugMarkerHook>());
    });
}

}  // namespace BV::OpenGL
