#pragma once
// The person kept in front of a flat background: the green-screen content of written scene
// lenses.

#include <string>

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Components {
class Camera;
}

namespace BV::Diorel::Infrastructure {

struct SceneLensGreenScreen;

void addGreenScreen(Scene& scene, Components::Camera& camera, const SceneLensGreenScreen& description,
                    const std::string& workFolder);

}  // namespace BV::Diorel::Infrastructure
