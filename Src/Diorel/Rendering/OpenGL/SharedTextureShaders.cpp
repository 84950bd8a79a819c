// The screen-texture programs the shared resources hand out, made here because their
// program and shader cache belong to the OpenGL renderer.
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/OpenGL/DistortionShaders.h"
#include "Src/Diorel/Rendering/OpenGL/GLShaderSourceBuilder.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"

namespace BV::Diorel::Infrastructure {

namespace {

std::shared_ptr<Rendering::ScreenTextureShader> makeScreenTextureShader(
    const Rendering::GLShaderSourceBuilder::DefineSet& defines) {
    // Fails with "no OpenGL context attached" when no context is current.
    GLRenderContext* context = GLRenderContext::getCurrent();
    return std::make_shared<Rendering::ScreenTextureShader>(
        context->getShaderCache()->getInternal(Rendering::GLShaderSourceBuilder::createScreenTexture(defines)));
}

}  // namespace

std::shared_ptr<Rendering::ScreenTextureShader> SharedResources::flatTextureShader() {
    if (!flatTextureShader_)
        flatTextureShader_ = makeScreenTextureShader({});
    return flatTextureShader_;
}

std::shared_ptr<Rendering::ScreenTextureShader> SharedResources::swapRbTextureShader() {
    static const Rendering::GLShaderSourceBuilder::DefineSet SWAP_R_B = {PooledString("SWAP_R_B_CHANNELS")};
    if (!swapRbTextureShader_)
        swapRbTextureShader_ = makeScreenTextureShader(SWAP_R_B);
    return swapRbTextureShader_;
}

}  // namespace BV::Diorel::Infrastructure
