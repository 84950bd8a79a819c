#pragma once
// A compiled shader variant of a render back end, and the back end's library that turns
// one shader source and a permutation key into such a variant.

#include <memory>

namespace BV::Diorel::Resources {
struct ShaderAcquireArgs;
}

namespace BV::Diorel::Rendering {

class INativeShader {
public:
    virtual ~INativeShader() = default;
};

class INativeShaderLibrary {
public:
    virtual ~INativeShaderLibrary() = default;
    // Compiles the variant of the key; failures throw.
    virtual std::shared_ptr<INativeShader> createShader(const Resources::ShaderAcquireArgs& key) = 0;
};

}  // namespace BV::Diorel::Rendering
