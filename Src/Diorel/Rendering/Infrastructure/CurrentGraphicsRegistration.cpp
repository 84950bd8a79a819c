// Installs how the layers below the shared resources find the GPU back end in use now
// (Graphics/CurrentGraphics.h), in the start-up of every program that links the renderer: the shared
// resources' renderer is the renderer's, every set made with a back end makes its effects at once,
// and shader includes come from the current set's back end's folders.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Graphics/CurrentGraphics.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/OpenGL/ShaderUtils.h"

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

// The shared effects a set is made with, in the order the back ends have always made them.
void makeSharedEffects(SharedResources& resources) {
    resources.flatTextureEffect();
    resources.fxaaMaskedEffect();
    resources.gaussianBlurEffect();
    resources.screenRectangle();
    resources.grayscaleConverter();
}

bool registerPlugins() {
    static const CurrentGraphicsImpl GRAPHICS;
    Rendering::registerCurrentGraphics(GRAPHICS);
    SharedResources::setInitialiser(&makeSharedEffects);
    ShaderUtils::setShaderFolderSource(&SharedResources::currentShaderFolders);
    return true;
}

}  // namespace

}  // namespace BV::Diorel::Infrastructure

namespace BV::StartUp {

// vistrel_renderer's initialiser, called by the start-up of every program that links it.
void initialiseSceneRenderer() {
    BV::Diorel::Infrastructure::registerPlugins();
    libraryInitialised("vistrel_renderer");
}

}  // namespace BV::StartUp
