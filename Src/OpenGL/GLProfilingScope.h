#pragma once
// Profiling around a piece of GL work: a CPU scope (while NativeCPU profiling
// is on), a GL debug group (seen by GL debuggers) and a GPU marker pair (while
// DetailedGPU profiling is on), all closed at the end of the enclosing block,
// also when the work throws.

#include "Src/Common/Profiling/GLMarkers.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"

#include <cstddef>

namespace BV::OpenGL {

class GLProfilingScope {
public:
    // `name` is zero-terminated after `length` characters.
    GLProfilingScope(const char* name, std::size_t length)
        : cpu_(ProfilingFilter::NativeCPU->isEnabled(), name, length),
          group_(PascalStringRef(name, length)),
          gpu_(ProfilingFilter::DetailedGPU->isEnabled(), name) {}
    template <std::size_t N>
    explicit GLProfilingScope(const char (&name)[N]) : GLProfilingScope(name, N - 1) {}

private:
    // Opened in declaration order and closed the other way round: the CPU
    // scope opens first and ends last, around the debug group and the GPU marker.
    struct OpenScope : ProfilingMarkerScope {
        OpenScope(bool enabled, const char* name, std::size_t length) : ProfilingMarkerScope(enabled, name, length) {
            begin();
        }
    };
    struct GroupMarker {
        explicit GroupMarker(PascalStringRef name) { BVGLMarkers::pushMarker(name); }
        ~GroupMarker() { BVGLMarkers::popMarker(); }
        GroupMarker(const GroupMarker&) = delete;
        GroupMarker& operator=(const GroupMarker&) = delete;
    };
    // The engine is looked up only while DetailedGPU is on.
    struct GPUMarker {
        GPUMarker(bool enabled, const char* name)
            : name_(name),
              open_(enabled && ProfilingEngine::getGlobal().addGPUMarker(true, name, MarkerCommand::Begin, 0)) {}
        ~GPUMarker() {
            if (open_)
                ProfilingEngine::getGlobal().addGPUMarker(true, name_, MarkerCommand::End, 0);
        }
        GPUMarker(const GPUMarker&) = delete;
        GPUMarker& operator=(const GPUMarker&) = delete;
        const char* name_;
        bool open_;
    };
    OpenScope cpu_;
    GroupMarker group_;
    GPUMarker gpu_;
};

// The string marker recorded before a draw call.
inline void markDrawCall() { profileMarkerString(ProfilingFilter::NativeCPU->isEnabled(), "glDrawArrays"); }

}  // namespace BV::OpenGL

// A GL profiling scope named with the enclosing function's signature.
#define BV_GL_PROFILE_SCOPE() \
    ::BV::OpenGL::GLProfilingScope bvGLProfilingScope(__PRETTY_FUNCTION__, sizeof(__PRETTY_FUNCTION__) - 1)
