/*
 * Brackets one lens operation: OpenGL is put into fixed defaults at both ends, and pending OpenGL
 * errors become exceptions. The constructor opens the session, resets the state, turns caching on
 * and throws if errors were already pending. The destructor takes the errors left since then,
 * resets, turns caching off, closes the session and only then throws. Both ends drain the errors
 * through takeGlErrors, so the end that finds an error decides which exception type it becomes.
 */
#include "Src/Effects/Scene/LensExecutionScope.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/GLMarkerGroupScope.h"
#include "Src/Common/Profiling/GPUMarkerScope.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/StringBuilder.h"
#include "Src/OpenGL/OpenGLCaps.h"

#include <epoxy/gl.h>

#include <string>
#include <utility>

namespace BV::Diorel::Infrastructure {

namespace {
constexpr char RESET_STATE_MARKER[] = "resetState";

// Drains pending OpenGL errors; the text of the failure, or empty when none.
std::string takeGlErrors(bool& outOfMemory) {
    auto errors = static_cast<std::uint32_t>(OpenGL::checkErrors());
    if (errors == 0)
        return {};
    // Written only when there are errors, so callers must start the flag at false.
    outOfMemory = (errors & static_cast<std::uint32_t>(OpenGL::errorBit(GL_OUT_OF_MEMORY))) != 0;
    Common::StringBuilder text(1024);
    generateErrorString(text, "", nullptr, 0, errors);
    BV_LOG_ERROR("%s\n", text.c_str());
    return std::move(text).str();
}
}  // namespace

void LensExecutionScope::resetGlState(GLRenderContext& context) {
    GLMarkerGroupScope group(PascalStringRef(RESET_STATE_MARKER, sizeof(RESET_STATE_MARKER) - 1));
    GPUMarkerScope gpu(ProfilingFilter::DetailedGPU->isEnabled(), RESET_STATE_MARKER);
    context.resetStateCache();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glDepthMask(GL_TRUE);
    glClearDepthf(1.0f);
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glCullFace(GL_BACK);
    glLineWidth(1.0f);
    glFrontFace(GL_CCW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // OpenGL ES has no line or point offset, so disabling them there would itself raise an error.
    if (epoxy_is_desktop_gl()) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_POLYGON_OFFSET_POINT);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.0f, 0.0f);
    context.resetStateCache();
}

void DiorelExceptionLogger::log() const {
    BV_LOG_ERROR("[Diorel] Diorel exception while processing lens with id %s\n", lensContext_->lensId.c_str());
}

LensExecutionScope::LensExecutionScope(LensContext& lensContext)
    : exceptionLogger_(lensContext), exceptionsAtEntry_(std::uncaught_exceptions()) {
    session_.emplace(lensContext);
    renderContext_ = GLRenderContext::getCurrent();
    resetGlState(*renderContext_);
    // The cache holds what was just set, so within the scope it stands for OpenGL's state.
    renderContext_->stateCachingEnabled = true;
    bool outOfMemory = false;
    std::string errors = takeGlErrors(outOfMemory);
    if (errors.empty() || std::uncaught_exceptions() > 0)
        return;
    // The destructor does not run for a constructor that throws, so everything done above is
    // undone here first.
    resetGlState(*renderContext_);
    renderContext_->stateCachingEnabled = false;
    session_.reset();
    if (outOfMemory)
        throw OutOfOpenGlMemoryException(errors);
    throw SDKOpenGLException(errors);
}

LensExecutionScope::~LensExecutionScope() noexcept(false) {
    // Entered with 0 exceptions in flight and left by a throw, the count is 1 > 0. A scope opened
    // during another unwinding and left normally compares 1 > 1, and logs nothing.
    bool unwinding = std::uncaught_exceptions() > exceptionsAtEntry_;
    if (unwinding)
        exceptionLogger_.log();
    bool outOfMemory = false;
    std::string errors = takeGlErrors(outOfMemory);
    resetGlState(*renderContext_);
    // Outside a lens the host application changes OpenGL's state behind the cache's back.
    renderContext_->stateCachingEnabled = false;
    session_.reset();
    // While unwinding, the errors have been logged but are not thrown: a second exception leaving
    // a destructor then would terminate the program.
    if (errors.empty() || unwinding)
        return;
    if (outOfMemory)
        throw OutOfOpenGlMemoryException(errors);
    throw DiorelOpenGLException(errors);
}

}  // namespace BV::Diorel::Infrastructure
