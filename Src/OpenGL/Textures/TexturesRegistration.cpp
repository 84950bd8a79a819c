// Tells the engine context how to clear this layer's members (the texture
// pool) and check its resource manager, in every program that links the
// texture library.
#include "Src/Common/BrevantCoreContext.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/OpenGL/Textures/TexturePool.h"

namespace {

bool registerPlugins() {
    using BV::BrevantCoreContext;
    BrevantCoreContext::registerMemberClearer(BrevantCoreContext::ClearedMember::TexturePool,
                                              [](BrevantCoreContext& core) {
                                                  if (const auto& pool = core.texturePoolSlot())
                                                      pool->clear();
                                              });
    BrevantCoreContext::registerResourceManagerCheck([](BV::ResourceManager& manager) { return !manager.empty(); });
    return true;
}

}  // namespace

// Kept by the linker in every program that links vistrel_gl_textures (quor_keep_registration).
extern "C" const bool quor_registration_vistrel_gl_textures;
extern "C" const bool quor_registration_vistrel_gl_textures = registerPlugins();
