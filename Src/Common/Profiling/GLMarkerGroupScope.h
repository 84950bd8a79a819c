#pragma once
// A GL debug group around a scope (GLMarkers.h): pushed when made, popped on every way out.

#include "Src/Common/Profiling/GLMarkers.h"

namespace BV {

class GLMarkerGroupScope {
public:
    explicit GLMarkerGroupScope(PascalStringRef name) { BVGLMarkers::pushMarker(name); }
    ~GLMarkerGroupScope() { BVGLMarkers::popMarker(); }
    GLMarkerGroupScope(const GLMarkerGroupScope&) = delete;
    GLMarkerGroupScope& operator=(const GLMarkerGroupScope&) = delete;
};

}  // namespace BV
