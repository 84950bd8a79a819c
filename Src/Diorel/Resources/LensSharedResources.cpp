/*
 * Walks from scene to services to lens context to resources with a null check at each step, so a
 * gap anywhere falls through to the thread's current set.
 */
#include "Src/Diorel/Resources/LensSharedResources.h"

#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"

namespace BV::Diorel::Resources {

Infrastructure::SharedResources* lensSharedResources(Scene* scene) {
    const ISceneServices* services = servicesOf(scene);
    const auto* lens = services ? services->getLensContext().get() : nullptr;
    if (lens && lens->sharedResources)
        return lens->sharedResources;
    return Infrastructure::SharedResources::currentOrNull();
}

}  // namespace BV::Diorel::Resources
