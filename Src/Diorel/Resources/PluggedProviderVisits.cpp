/*
 * Hands a provider to the visitor here, where the visitor's full definition is included.
 */
#include "Src/Diorel/Resources/PluggedProviderVisits.h"

#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"

namespace BV::Diorel::Resources {

void visitPlugged(IResourceProviderVisitor* visitor, OpticalFlowTextureProvider* provider) {
    if (visitor)
        visitor->visit(provider);
}

}  // namespace BV::Diorel::Resources
