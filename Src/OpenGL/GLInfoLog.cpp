/*
 * Reads the info log of a shader or program name: nullopt means the name is neither, an empty
 * string that there is no log.
 */
#include "Src/OpenGL/internal/GLInfoLog.h"

#include <epoxy/gl.h>

#include <cstring>

namespace BV::OpenGL {

std::optional<std::string> readInfoLog(std::uint32_t object) {
    GLint length = 0;
    const bool isShader = glIsShader(object);
    if (isShader)
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    else if (glIsProgram(object))
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        return std::nullopt;
    if (length <= 0)
        return std::string();
    std::string log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    if (isShader)
        glGetShaderInfoLog(object, length, &written, log.data());
    else
        glGetProgramInfoLog(object, length, &written, log.data());
    // GL_INFO_LOG_LENGTH counts the terminating zero, so "error" is read with length 6 and cut
    // here to 5 characters.
    log.resize(std::strlen(log.c_str()));
    return log;
}

}  // namespace BV::OpenGL
