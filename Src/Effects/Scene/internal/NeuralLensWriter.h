#pragma once
// The neural-network content of written scene lenses.

#include <string>

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Components {
class Camera;
}

namespace BV::Diorel::Infrastructure {

struct SceneLensNeuralModel;

void addNeuralModel(Scene& scene, Components::Camera& camera, const SceneLensNeuralModel& description,
                    const std::string& workFolder);

}  // namespace BV::Diorel::Infrastructure
