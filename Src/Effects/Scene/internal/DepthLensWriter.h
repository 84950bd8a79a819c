#pragma once
// The depth-texture content of written scene lenses.

#include <string>

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Components {
class Camera;
}

namespace BV::Diorel::Infrastructure {

struct SceneLensDepthView;

void addDepthView(Scene& scene, Components::Camera& camera, const SceneLensDepthView& description,
                  const std::string& workFolder);

}  // namespace BV::Diorel::Infrastructure
