/*
 * Looks up the scene's graphics service and returns it as a reference; a null scene throws the
 * same exception as a missing service.
 */
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Primitives {

Rendering::IGraphics& requireGraphics(Scene* scene) {
    Rendering::IGraphics* graphics = scene ? servicesOf(scene)->getGraphics() : nullptr;
    if (!graphics)
        throw Exception("Graphics cannot be nullptr");
    return *graphics;
}

}  // namespace BV::Diorel::Primitives
