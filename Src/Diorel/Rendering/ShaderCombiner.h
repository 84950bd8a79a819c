#pragma once
// The variants of one shader source: one native shader per distinct permutation key,
// compiled once by the back end's shader library and kept for the combiner's life.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Diorel/Graphics/INativeShader.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"

namespace BV::Diorel::Rendering {

class ShaderCombiner {
public:
    // Asks the current back end's resolver for a library of the source.
    explicit ShaderCombiner(std::shared_ptr<const std::string> source);
    ShaderCombiner(std::shared_ptr<const std::string> source, std::shared_ptr<INativeShaderLibrary> library);

    // The variant of an equal key, else a new one cached under a deep copy of the key.
    std::shared_ptr<INativeShader> getShader(const Resources::ShaderAcquireArgs& key);
    std::size_t variantCount() const { return variants_.size(); }
    // Replaces out with deep copies of every stored key.
    void getArgs(std::vector<Resources::ShaderAcquireArgs>& out) const;
    const std::shared_ptr<const std::string>& getSource() const { return source_; }

private:
    std::shared_ptr<const std::string> source_;
    std::shared_ptr<INativeShaderLibrary> library_;
    std::unordered_map<Resources::ShaderAcquireArgs, std::shared_ptr<INativeShader>, Resources::ShaderAcquireArgs::Hash>
        variants_;
};

}  // namespace BV::Diorel::Rendering
