// Tells the engine context how to clear this layer's members (the texture
// pool) and check its resource manager, in the start-up of every program that links the
// texture library.
#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/LibraryStartUp.h"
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

namespace BV::StartUp {

// vistrel_gl_textures's initialiser, called by the start-up of every program that links it.
void initialiseGLTextures() {
    registerPlugins();
    libraryInitialised("vistrel_gl_textures");
}

}  // namespace BV::StartUp
