#pragma once
// Each frame the scene host hands its cameras what the device camera says: the input's
// aspect and the device camera's vertical field of view, as each camera's device
// property usage asks.

#include "Src/Common/Geometry/Size.h"

namespace BV {
class ImageProcessingConfig;
}

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Components {

// The field of view is that of the device camera the frame shows, as the input transform
// turns it. A missing or empty input size leaves the aspects; a device field of view a
// camera refuses, or a camera the configuration lacks, leaves each camera's last valid one
// (reported once per camera).
void updateCamerasParameters(Scene& scene, const Size<int>& inputSize, const ImageProcessingConfig* config);

}  // namespace BV::Diorel::Components
