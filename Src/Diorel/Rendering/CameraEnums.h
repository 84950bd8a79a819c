#pragma once
// The camera's enumerations, shared by the camera, its render targets and the renderer.

#include <cstdint>

namespace BV::Diorel::Components {

enum class CameraType : uint8_t { Perspective = 0, Orthographic = 1 };
enum class DepthBufferMode : uint8_t { Regular = 0, Logarithmic = 1 };
enum class DeviceProperty : uint32_t { None = 0, Aspect = 1, FOV = 2, All = 3 };
enum class ClearColorOption : uint8_t {
    None = 0,
    Background = 1,
    CustomColor = 2,
    CustomTexture = 3,
    EnableLegacy = 4
};
enum class CameraMaskChannel : uint8_t { UseR = 0, UseRGBA = 1, UseA = 2 };
enum class DepthClearOption : uint8_t { None = 0, CustomValue = 1, CustomTexture = 2, Count = 3 };
enum class StereoscopicEye : uint8_t { First = 0, Second = 1 };

}  // namespace BV::Diorel::Components
