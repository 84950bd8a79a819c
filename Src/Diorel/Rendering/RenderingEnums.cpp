#include "Src/Diorel/Rendering/RenderingEnums.h"

#include <initializer_list>

namespace BV::Diorel {

namespace {
constexpr const char* ERROR_TEXT = "<Error>";

std::string nameFrom(std::initializer_list<const char*> names, int64_t value, int64_t first = 0) {
    int64_t index = value - first;
    if (index < 0 || index >= static_cast<int64_t>(names.size()))
        return ERROR_TEXT;
    return names.begin()[index];
}
}  // namespace

std::string toString(Primitives::RenderingSpace value) {
    return nameFrom({"ObjectSpace", "WorldSpace", "ScreenSpace", "ScreenSpaceMV"}, static_cast<int64_t>(value), 1);
}
std::string toString(Rendering::BlendShapesMode value) {
    return nameFrom({"None", "PositionsOnly", "PositionsAndNormals"}, static_cast<int64_t>(value));
}
std::string toString(Rendering::ShadowMode value) {
    return nameFrom({"None", "Caster", "Receiver"}, static_cast<int64_t>(value));
}
std::string toString(Components::DepthBufferMode value) {
    return nameFrom({"Regular", "Logarithmic"}, static_cast<int64_t>(value));
}
std::string toString(Components::AmbientLightMode value) {
    return nameFrom({"None", "Constant", "SphericalHarmonics", "EnvironmentMap"}, static_cast<int64_t>(value));
}
std::string toString(Primitives::BlendMode value) {
    const char* name = Primitives::blendModeScriptName(value);
    return name ? name : ERROR_TEXT;
}
std::string toString(Rendering::SamplerDescriptorWrapMode value) {
    return nameFrom(
        {"Hardware", "SoftwareClampToEdge", "SoftwareRepeat", "SoftwareMirroredRepeat", "SoftwareClampToBorder"},
        static_cast<int64_t>(value), -1);
}

}  // namespace BV::Diorel
