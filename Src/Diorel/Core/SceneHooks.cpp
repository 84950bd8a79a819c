#include "Src/Diorel/Core/SceneHooks.h"

namespace BV::Diorel {

namespace {
// Function-local: the installer runs during static initialisation.
SceneHooks& installed() {
    static SceneHooks hooks;
    return hooks;
}
}  // namespace

void plugSceneHooks(const SceneHooks& hooks) { installed() = hooks; }

const SceneHooks& sceneHooks() { return installed(); }

}  // namespace BV::Diorel
