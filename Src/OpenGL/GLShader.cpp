/*
 * Wraps a linked GL program that it owns and answers location lookups by name. The constructor
 * reads the active attributes and uniforms once into maps, so later lookups make no GL call.
 * Binding goes through the context's state cache, which the destructor therefore has to correct.
 */
#include "Src/OpenGL/GLShader.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <epoxy/gl.h>

#include <vector>

namespace BV::Diorel::Rendering {

namespace {

template <class Query>
std::map<std::string, int> readActive(GLuint program, GLenum countName, GLenum lengthName, Query query) {
    std::map<std::string, int> table;
    GLint count = 0, maxLength = 0;
    glGetProgramiv(program, countName, &count);
    glGetProgramiv(program, lengthName, &maxLength);
    // The extra byte keeps the buffer non-empty when the program has no active names and maxLength
    // is 0.
    std::vector<GLchar> name(static_cast<std::size_t>(maxLength) + 1);
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        query(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &size, &type, name.data());
        // -1 is a placeholder that the constructor replaces with the location GL reports.
        table.emplace(std::string(name.data(), length), -1);
    }
    return table;
}

}  // namespace

GLShader::GLShader(std::uint32_t program) : program_(program) {
    GLRenderContext::getCurrent()->useProgram(program_);
    attributes_ = readActive(program_, GL_ACTIVE_ATTRIBUTES, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH,
                             [](auto... args) { glGetActiveAttrib(args...); });
    for (auto& [name, location] : attributes_)
        location = glGetAttribLocation(program_, name.c_str());
    uniforms_ = readActive(program_, GL_ACTIVE_UNIFORMS, GL_ACTIVE_UNIFORM_MAX_LENGTH,
                           [](auto... args) { glGetActiveUniform(args...); });
    for (auto& [name, location] : uniforms_)
        location = glGetUniformLocation(program_, name.c_str());
}

GLShader::~GLShader() {
    // The state cache of the context current now, if it still has one, must not
    // keep a program that no longer exists.
    if (BrevantCoreContext* core = BrevantCoreContext::getContext(false)) {
        // GL may give the same number to a later program. If the cache still held 7, a cached
        // useProgram(7) would issue no call and the new program would not be bound.
        if (const auto& renderContext = core->renderContextSlot();
            renderContext && renderContext->currentProgram == program_)
            renderContext->currentProgram = GLState::UNKNOWN;
    }
    if (OpenGL::getOpenGLContext())
        glDeleteProgram(program_);
}

void GLShader::bind() { GLRenderContext::getCurrent()->useProgram(program_); }

int GLShader::attributeLocation(const std::string& name) const {
    auto found = attributes_.find(name);
    return found == attributes_.end() ? -1 : found->second;
}

// Gives -1 for a name that is not active; GL silently ignores glUniform calls at that location.
int GLShader::uniformLocation(const std::string& name) const {
    auto found = uniforms_.find(name);
    return found == uniforms_.end() ? -1 : found->second;
}

}  // namespace BV::Diorel::Rendering
