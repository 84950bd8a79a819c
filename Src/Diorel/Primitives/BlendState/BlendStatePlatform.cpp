// The blend state's one question to the render back end.
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Graphics/CurrentGraphics.h"
#include "Src/Diorel/Primitives/BlendState/BlendStateWrapper.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"

namespace BV::Diorel::Primitives {

bool BlendStateWrapper::isIndexedBlendingSupported() const {
    Resolver* resolver = &Rendering::currentResolver();
    return resolver->getCaps().indexedBlending;
}

}  // namespace BV::Diorel::Primitives
