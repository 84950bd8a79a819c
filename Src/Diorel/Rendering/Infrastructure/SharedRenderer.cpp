// The shared resources' renderer: made by the back end's resolver; a forward renderer is
// handed the resources it draws with.

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Graphics/Resolver.h"

namespace BV::Diorel::Infrastructure {

Rendering::IRenderer* SharedResources::getRenderer() {
    if (!renderer_ && resolver_) {
        renderer_ = resolver_->createRenderStrategy();
        if (auto* forward = dynamic_cast<Rendering::ForwardRenderer*>(renderer_.get()))
            forward->setSharedResources(this);
    }
    return renderer_.get();
}

}  // namespace BV::Diorel::Infrastructure
