#pragma once
// The glTF model on the head of written scene lenses.

#include <string>

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Components {
class Camera;
}

namespace BV::Diorel::Infrastructure {

struct SceneLensHeadModel;

void addHeadModel(Scene& scene, Components::Camera& camera, const SceneLensHeadModel& description,
                  const std::string& workFolder);

}  // namespace BV::Diorel::Infrastructure
