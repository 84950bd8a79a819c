#pragma once
// The enumerations a shader permutation key carries, with their text forms.

#include <cstdint>
#include <string_view>

#include "Src/Diorel/Rendering/CameraEnums.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/RenderingSpace.h"

namespace BV::Diorel::Rendering {
enum class BlendShapesMode : int32_t { None = 0, PositionsOnly = 1, PositionsAndNormals = 2 };
enum class ShadowMode : int32_t { None = 0, Caster = 1, Receiver = 2 };
// How a shader emulates a wrap mode; Hardware leaves it to the sampler.
enum class SamplerDescriptorWrapMode : int32_t {
    Hardware = -1,
    SoftwareClampToEdge = 0,
    SoftwareRepeat = 1,
    SoftwareMirroredRepeat = 2,
    SoftwareClampToBorder = 3,
};
}  // namespace BV::Diorel::Rendering

namespace BV::Diorel::Components {
enum class AmbientLightMode : uint8_t { None = 0, Constant = 1, SphericalHarmonics = 2, EnvironmentMap = 3 };
}  // namespace BV::Diorel::Components

namespace BV::Diorel {
// The value's name, "<Error>" outside the enumeration.
std::string_view toString(Primitives::RenderingSpace value);
std::string_view toString(Rendering::BlendShapesMode value);
std::string_view toString(Rendering::ShadowMode value);
std::string_view toString(Components::DepthBufferMode value);
std::string_view toString(Components::AmbientLightMode value);
std::string_view toString(Primitives::BlendMode value);
std::string_view toString(Rendering::SamplerDescriptorWrapMode value);
}  // namespace BV::Diorel
