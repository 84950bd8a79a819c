#pragma once
// Profiling around a piece of GL work: a GL debug group (seen by GL
// debuggers) around a CPU scope (while NativeCPU profiling is on), both
// closed at the end of the enclosing block, also when the work throws.

#include "Src/Common/Profiling/GLMarkers.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"

#include <cstddef>

namespace BV::OpenGL {

class GLProfilingScope {
public:
    GLProfilingScope(const char* name, std::size_t length)
        : group_(PascalStringRef(name, length)), cpu_(ProfilingFilter::NativeCPU->isEnabled(), name, length) {
        cpu_.begin();
    }
    template <std::size_t N>
    explicit GLProfilingScope(const char (&name)[N]) : GLProfilingScope(name, N - 1) {}

private:
    // Declared first so that it is popped after the CPU scope has ended.
    struct GroupMarker {
        explicit GroupMarker(PascalStringRef name) { BVGLMarkers::pushMarker(name); }
        ~GroupMarker() { BVGLMarkers::popMarker(); }
        GroupMarker(const GroupMarker&) = delete;
        GroupMarker& operator=(const GroupMarker&) = delete;
    };
    GroupMarker group_;
    ProfilingMarkerScope cpu_;
};

// The string marker recorded before a draw call.
inline void markDrawCall() { profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), "glDrawArrays"); }

}  // namespace BV::OpenGL

// A GL profiling scope named with the enclosing function's signature.
#define BV_GL_PROFILE_SCOPE() \
    ::BV::OpenGL::GLProfilingScope bvGLProfilingScope(__PRETTY_FUNCTION__, sizeof(__PRETTY_FUNCTION__) - 1)
