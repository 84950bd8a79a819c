// Installs how the program cache of every render context (Src/OpenGL/GLShaderCache.h) makes
// the program objects it hands out, in the start-up of every program that links the OpenGL
// back end: they are this back end's GLShaders. Also tells the GLSL preprocessor the name
// of the last define this back end injects into its shaders.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"
#include "Src/Diorel/Rendering/ShaderConsts.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "Src/OpenGL/ShaderUtils.h"

#include <memory>

namespace BV::Diorel::Rendering {

namespace {

class GLShaderFactory final : public GLShaderCache::IProgramFactory {
public:
    GLShaderCache::SharedGLShader make(std::uint32_t program) const override {
        return std::make_shared<GLShader>(program);
    }
    void bind(GLShader& shader) const override { shader.bind(); }
    std::uint32_t programOf(const GLShader& shader) const override { return shader.getProgram(); }
};

}  // namespace

}  // namespace BV::Diorel::Rendering

namespace BV::StartUp {

// vistrel_rendering's initialiser, called by the start-up of every program that links it.
void initialiseGLBackEnd() {
    static const BV::Diorel::Rendering::GLShaderFactory FACTORY;
    BV::GLShaderCache::registerProgramFactory(&FACTORY);
    using BV::Diorel::Rendering::ShaderConsts;
    BV::ShaderUtils::setLastInjectedDefineName(ShaderConsts::getNameStr(ShaderConsts::Name::LastInjectedDefine));
    libraryInitialised("vistrel_rendering");
}

}  // namespace BV::StartUp
