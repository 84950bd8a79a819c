/*
 * Registers an entity in the scene under the IUseSceneEvents type, the one each frame's event step
 * looks up.
 */
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/SceneFrameEntities.h"

namespace BV::Diorel::Infrastructure {

void SceneEntity::registerInSceneAsUseSceneEvents(Scene* scene, IUseSceneEvents* self) {
    registerInScene<IUseSceneEvents>(scene, self);
}

}  // namespace BV::Diorel::Infrastructure
