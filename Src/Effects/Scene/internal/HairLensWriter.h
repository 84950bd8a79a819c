#pragma once
// The hair content of written scene lenses.

#include <string>

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Components {
class Camera;
}

namespace BV::Diorel::Infrastructure {

struct SceneLensHair;

void addHair(Scene& scene, Components::Camera& camera, const SceneLensHair& description, const std::string& workFolder);

}  // namespace BV::Diorel::Infrastructure
