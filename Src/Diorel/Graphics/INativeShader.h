#pragma once
// A back end's compiled shader permutation and the library that makes them
// from one shader source.

#include "Src/Common/Resources/IResource.h"

#include <memory>

namespace BV::Diorel::Resources {
struct ShaderAcquireArgs;
}

namespace BV::Diorel::Rendering {

class INativeShader : public Common::Resources::IResource, public std::enable_shared_from_this<INativeShader> {
public:
    unsigned memoryUsage() const override { return 0; }
    int getResourceType() const override { return 0; }
};

class INativeShaderLibrary {
public:
    INativeShaderLibrary() = default;
    INativeShaderLibrary(const INativeShaderLibrary&) = delete;
    INativeShaderLibrary& operator=(const INativeShaderLibrary&) = delete;
    virtual ~INativeShaderLibrary() = default;
    virtual std::shared_ptr<INativeShader> createShader(const Resources::ShaderAcquireArgs& key) = 0;
};

}  // namespace BV::Diorel::Rendering
