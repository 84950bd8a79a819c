#pragma once
// The picture warps and plug-in drawn overlays of written scene lenses.

#include <string>

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Components {
class Camera;
}

namespace BV::Diorel::Infrastructure {

struct SceneLensPictureWarps;

void addPictureWarps(Scene& scene, Components::Camera& camera, const SceneLensPictureWarps& description,
                     const std::string& workFolder);

}  // namespace BV::Diorel::Infrastructure
