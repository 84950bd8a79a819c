#pragma once
// Where a scene's providers take their predefined textures and back end from.

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Infrastructure {
class SharedResources;
}

namespace BV::Diorel::Resources {

// The scene's lens's own shared resources, whichever set is current on this thread; a scene
// without a lens context (or a lens without resources) takes the current set. Null when there
// is neither.
Infrastructure::SharedResources* lensSharedResources(Scene* scene);

}  // namespace BV::Diorel::Resources
