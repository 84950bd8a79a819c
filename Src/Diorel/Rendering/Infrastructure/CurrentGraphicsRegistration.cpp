// Installs how the layers below the shared resources find the GPU back end in use now
// (Graphics/CurrentGraphics.h), in every program that links the renderer: the shared
// resources' renderer is the renderer's.

#include "Src/Diorel/Graphics/CurrentGraphics.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Infrastructure {

namespace {

class CurrentGraphicsImpl final : public Rendering::ICurrentGraphics {
public:
    Resolver& resolver() const override { return SharedResources::currentResolver(); }

    // Those of the GL context in use while a set is current, else the lens's.
    Rendering::IRenderer* renderer(Scene* scene) const override {
        if (SharedResources* current = SharedResources::currentOrNull())
            return current->getRenderer();
        if (scene && servicesOf(scene)->getLensContext())
            return servicesOf(scene)->getLensContext()->getSharedResources().getRenderer();
        return nullptr;
    }
};

bool registerPlugins() {
    static const CurrentGraphicsImpl GRAPHICS;
    Rendering::registerCurrentGraphics(GRAPHICS);
    return true;
}

}  // namespace

}  // namespace BV::Diorel::Infrastructure

// Kept by the linker in every program that links the renderer (quor_keep_registration).
extern "C" const bool quor_registration_vistrel_diorel_current_graphics;
extern "C" const bool quor_registration_vistrel_diorel_current_graphics = BV::Diorel::Infrastructure::registerPlugins();
