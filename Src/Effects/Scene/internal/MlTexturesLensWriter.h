#pragma once
// The machine-learning texture content of written scene lenses.

#include <string>

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Components {
class Camera;
}

namespace BV::Diorel::Infrastructure {

struct SceneLensMlTextures;

void addMlTextures(Scene& scene, Components::Camera& camera, const SceneLensMlTextures& description,
                   const std::string& workFolder);

}  // namespace BV::Diorel::Infrastructure
