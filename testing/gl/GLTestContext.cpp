/*
 * Owns one engine OpenGL context from construction to destruction; while context_ is null,
 * makeCurrent and the destructor do nothing.
 */
#include "testing/gl/GLTestContext.h"

#include "Src/Common/Utils.h"
#include "platform/gl/GLContextRecord.h"

namespace BV::Testing {

GLTestContext::GLTestContext(OpenGL::Context share) : context_(OpenGL::createOpenGLContext(share)) {
    useRepositoryCoreResources();
    makeCurrent();
}

GLTestContext::~GLTestContext() {
    if (context_)
        OpenGL::deleteOpenGLContext(context_);
}

void GLTestContext::makeCurrent() const {
    if (context_)
        OpenGL::setOpenGLContext(context_);
}

void GLTestContext::useRepositoryCoreResources() { Utils::setCoreResourcePath(QUOR_CORE_RESOURCES_DIR); }

// Looks only for a display, without constructing a GLTestContext, so a test can ask first.
bool GLTestContext::available() { return ::Platform::GL::display() != nullptr; }

}  // namespace BV::Testing
