#pragma once
// The OpenGL back end's shader folders as the engine's shader folder source for
// the scope, the earlier source back after it: the renderer installs the current
// back end's at start-up, which programs below it, or without the scene
// framework's runtime, cannot use.

#include <string>
#include <vector>

#include "Src/OpenGL/ShaderUtils.h"

namespace BV::Testing {

class OpenGLShaderFolders {
public:
    OpenGLShaderFolders() : previous_(ShaderUtils::setShaderFolderSource(&folders)) {}
    ~OpenGLShaderFolders() { ShaderUtils::setShaderFolderSource(previous_); }
    OpenGLShaderFolders(const OpenGLShaderFolders&) = delete;
    OpenGLShaderFolders& operator=(const OpenGLShaderFolders&) = delete;

private:
    ShaderUtils::ShaderFolderSource previous_;
    static std::vector<std::string> folders() { return {"/diorel/desktop/glsl120/", "/diorel/"}; }
};

}  // namespace BV::Testing
