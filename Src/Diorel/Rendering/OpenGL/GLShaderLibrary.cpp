/*
 * Completes the stored source for one key with GLShaderSourceBuilder, then wraps what the current
 * context's shader cache returns for that text in a DiorelGLShader; a render context must be
 * current.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLShaderLibrary.h"

#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"
#include "Src/Diorel/Rendering/OpenGL/GLShaderSourceBuilder.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"

namespace BV::Diorel::Rendering::OpenGL {

std::shared_ptr<INativeShader> GLShaderLibrary::createShader(const Resources::ShaderAcquireArgs& key) {
    GLShaderCache* cache = GLRenderContext::getCurrent()->getShaderCache();
    const std::string finalSource = GLShaderSourceBuilder::process(key, source);
    return std::make_shared<DiorelGLShader>(cache->getInternal(finalSource));
}

}  // namespace BV::Diorel::Rendering::OpenGL
