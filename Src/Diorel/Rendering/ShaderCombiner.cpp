/*
 * Serves the variants of one shader source: a request is looked up by its permutation key, and a
 * miss is compiled through the library and stored. The map holds a share of each shader, so later
 * requests with an equal key get the same one.
 */
#include "Src/Diorel/Rendering/ShaderCombiner.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"

namespace BV::Diorel::Rendering {

namespace {
std::shared_ptr<INativeShaderLibrary> libraryOfCurrentBackend(const std::shared_ptr<const std::string>& source) {
    Resolver* resolver = &Infrastructure::SharedResources::currentResolver();
    auto library = resolver->createPlatformShaderLibrary(source);
    if (!library)
        throw Exception("The render back end made no shader library");
    return library;
}
}  // namespace

// The source is copied rather than moved, because arguments are evaluated in no fixed order and a
// move could leave libraryOfCurrentBackend with a null pointer.
ShaderCombiner::ShaderCombiner(std::shared_ptr<const std::string> source)
    : ShaderCombiner(source, libraryOfCurrentBackend(source)) {}

ShaderCombiner::ShaderCombiner(std::shared_ptr<const std::string> source, std::shared_ptr<INativeShaderLibrary> library)
    : source_(std::move(source)), library_(std::move(library)) {
    variants_.max_load_factor(1.0f);
}

std::shared_ptr<INativeShader> ShaderCombiner::getShader(const Resources::ShaderAcquireArgs& key) {
    // Most sources have a single variant: skip the bucket computation.
    if (variants_.size() == 1) {
        if (auto only = variants_.begin(); only->first == key)
            return only->second;
    } else if (auto found = variants_.find(key); found != variants_.end()) {
        return found->second;
    }
    // Compiling comes before the insert, so an exception from the library leaves the map as it
    // was.
    auto shader = library_->createShader(key);
    // The stored key outlives the call, so it must own the define set and descriptors that the
    // caller's key may only borrow.
    variants_.emplace(Resources::ShaderAcquireArgs(Resources::ShaderAcquireArgs::DeepCopyTag{}, key), shader);
    return shader;
}

void ShaderCombiner::getArgs(std::vector<Resources::ShaderAcquireArgs>& out) const {
    out.clear();
    out.reserve(variants_.size());
    for (const auto& entry : variants_)
        out.emplace_back(Resources::ShaderAcquireArgs::DeepCopyTag{}, entry.first);
}

}  // namespace BV::Diorel::Rendering
