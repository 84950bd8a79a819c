#pragma once
// The 3D photo content of written scene lenses.

#include <string>

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Components {
class Camera;
}

namespace BV::Diorel::Infrastructure {

struct SceneLensQuor3D;

void addQuor3D(Scene& scene, Components::Camera& camera, const SceneLensQuor3D& description,
               const std::string& workFolder);

}  // namespace BV::Diorel::Infrastructure
