// Registers the engine context's readers and clearers of the platform OpenGL state, in the
// start-up of every program that links vistrel_platform_specific.
#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/LibraryStartUp.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/PlatformSpecific/PlatformSpecificContext.h"

namespace BV::OpenGL {

namespace {

bool registerPlugins() {
    BrevantCoreContext::registerCurrentContextReader(&getOpenGLContext);
    BrevantCoreContext::registerMemberClearer(BrevantCoreContext::ClearedMember::PlatformContext,
                                              [](BrevantCoreContext& core) {
                                                  if (const auto& platform = core.platformContextSlot()) {
                                                      platform->removeTextureCache();
                                                      platform->removeMtlTextureCache();
                                                  }
                                              });
    return true;
}

}  // namespace

}  // namespace BV::OpenGL

namespace BV::StartUp {

// vistrel_platform_specific's initialiser, called by the start-up of every program that links it.
void initialisePlatformSpecific() {
    BV::OpenGL::registerPlugins();
    libraryInitialised("vistrel_platform_specific");
}

}  // namespace BV::StartUp
