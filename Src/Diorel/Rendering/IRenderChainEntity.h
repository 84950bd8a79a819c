#pragma once
// An entry of the render chain: what the renderer walks, in render order, to draw a
// scene (the scene's cameras). It holds its own registrations, so that leaving the chain
// does not depend on its component's.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"

namespace BV::Diorel::Rendering {

class IRenderer;

class IRenderChainEntity {
public:
    IRenderChainEntity() : chainEntity_(std::make_unique<Infrastructure::SceneEntity>()) {}
    IRenderChainEntity(const IRenderChainEntity&) = delete;
    IRenderChainEntity& operator=(const IRenderChainEntity&) = delete;

    // Called with the renderer that walks the chain, before this entry renders.
    virtual void onRenderChain(IRenderer* renderer) { (void)renderer; }
    virtual int32_t getRenderOrder() const = 0;
    virtual void setRenderOrder(int32_t order) = 0;
    virtual ~IRenderChainEntity() {
        chainEntity_->erase<IRenderChainEntity>();
        chainEntity_.reset();
    }

    Infrastructure::SceneEntity& getChainEntity() { return *chainEntity_; }

private:
    std::unique_ptr<Infrastructure::SceneEntity> chainEntity_;
};

}  // namespace BV::Diorel::Rendering
