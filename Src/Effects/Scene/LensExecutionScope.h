#pragma once
// The span of one scene-host operation: the lens's shared resources are
// current, OpenGL starts and ends in its default state, and OpenGL errors left
// pending become exceptions. An exception escaping a lens is logged with the
// lens id. Scopes never nest (the shared-resources session is process-wide).

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/OpenGL/GLRenderContext.h"

#include <exception>
#include <memory>
#include <optional>

namespace BV::Diorel::Infrastructure {

// OpenGL errors that were pending when a lens operation began: left by the
// host application, not by the lens (those become DiorelOpenGLException).
class SDKOpenGLException : public Exception {
    using Exception::Exception;
};

// Names the lens of an exception that leaves one of its operations.
class DiorelExceptionLogger {
public:
    explicit DiorelExceptionLogger(const LensContext& lensContext) : lensContext_(&lensContext) {}
    void log() const;

private:
    const LensContext* lensContext_;
};

class LensExecutionScope {
public:
    explicit LensExecutionScope(LensContext& lensContext);
    // Throws on OpenGL errors left by the lens, but never while an exception
    // is already in flight: hence noexcept(false).
    ~LensExecutionScope() noexcept(false);
    LensExecutionScope(const LensExecutionScope&) = delete;
    LensExecutionScope& operator=(const LensExecutionScope&) = delete;

    // Sets OpenGL to the state every lens operation starts from.
    static void resetGlState(GLRenderContext& context);

private:
    GLRenderContext::CacheCurrentContext cacheCurrent_;
    std::optional<LensContext::Session> session_;  // in place: one per frame
    GLRenderContext* renderContext_ = nullptr;
    DiorelExceptionLogger exceptionLogger_;
    int exceptionsAtEntry_;
};

}  // namespace BV::Diorel::Infrastructure
