#pragma once
// The GPU resources a lens shares with the engine. Least form until the texture
// subsystem lands: the back end's resolver, a cache clear and the process-wide
// current slot.

#include <memory>

#include "Src/Diorel/Infrastructure/ShaderSourceCache.h"

namespace BV::Diorel {
class Resolver;
}

namespace BV::Diorel::Infrastructure {

class SharedResources {
public:
    SharedResources() = default;
    explicit SharedResources(std::shared_ptr<Resolver> resolver) : resolver_(std::move(resolver)) {}
    virtual ~SharedResources() = default;
    virtual void clearCaches() { shaderSourceCache_->clear(); }

    // The back end's resolver; null for resources made without one.
    Resolver* getResolver() const { return resolver_.get(); }
    // The shader texts of this back end, read once per file.
    ShaderSourceCache& getShaderSourceCache() { return *shaderSourceCache_; }

    // The current set, else null.
    static SharedResources* currentOrNull();
    // The current set, else the OpenGL set of the scene framework's context;
    // fails with "sharedResources cannot be nullptr here" when there is neither.
    static SharedResources& current();

    // Makes the given resources the process-wide current ones; sessions never nest
    // ("Current Resolver is already set.").
    class Session {
    public:
        explicit Session(SharedResources& resources);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
    };

private:
    std::shared_ptr<Resolver> resolver_;
    std::unique_ptr<ShaderSourceCache> shaderSourceCache_ = std::make_unique<ShaderSourceCache>();
};

}  // namespace BV::Diorel::Infrastructure
