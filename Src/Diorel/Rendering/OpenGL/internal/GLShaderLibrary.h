#pragma once
// The OpenGL shader library: one shader source, from which each permutation
// key becomes a scene program. Identical final sources share one linked
// program through the render context's program cache.

#include "Src/Diorel/Graphics/INativeShader.h"

#include <memory>
#include <string>

namespace BV::Diorel::Rendering::OpenGL {

class GLShaderLibrary final : public INativeShaderLibrary {
public:
    explicit GLShaderLibrary(std::shared_ptr<const std::string> shaderSource) : source(std::move(shaderSource)) {}

    // A new DiorelGLShader on every call.
    std::shared_ptr<INativeShader> createShader(const Resources::ShaderAcquireArgs& key) override;

    const std::shared_ptr<const std::string>& getSource() const { return source; }

private:
    std::shared_ptr<const std::string> source;
};

}  // namespace BV::Diorel::Rendering::OpenGL
