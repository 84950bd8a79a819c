// Registers the engine context's readers and clearers of the platform OpenGL state in every
// program that links vistrel_platform_specific.
#include "Src/Common/BrevantCoreContext.h"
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

// Kept by the linker in every program that links vistrel_platform_specific (quor_keep_registration):
// the engine context finds the current OpenGL context and clears its platform state through it.
extern "C" const bool quor_registration_vistrel_platform_specific;
extern "C" const bool quor_registration_vistrel_platform_specific = BV::OpenGL::registerPlugins();
