/*
 * Each enumeration value is turned into its name through a list of names in numeric order, with
 * one shared error text for values outside the list. The views refer to string literals or to the
 * blend mode's script name, not to storage created here.
 */
#include "Src/Diorel/Rendering/RenderingEnums.h"

#include <initializer_list>

namespace BV::Diorel {

namespace {
constexpr const char* ERROR_TEXT = "<Error>";

std::string_view nameFrom(std::initializer_list<const char*> names, int64_t value, int64_t first = 0) {
    // `first` is the numeric value of the first name. With `first` = -1, Hardware (-1) gives index
    // 0 and SoftwareClampToBorder (3) gives index 4.
    int64_t index = value - first;
    if (index < 0 || index >= static_cast<int64_t>(names.size()))
        return ERROR_TEXT;
    return names.begin()[index];
}
}  // namespace

std::string_view toString(Primitives::RenderingSpace value) {
    // Numbering starts at 1 here, so 0 gives index -1 and the error text.
    return nameFrom({"ObjectSpace", "WorldSpace", "ScreenSpace", "ScreenSpaceMV"}, static_cast<int64_t>(value), 1);
}
std::string_view toString(Rendering::BlendShapesMode value) {
    return nameFrom({"None", "PositionsOnly", "PositionsAndNormals"}, static_cast<int64_t>(value));
}
std::string_view toString(Rendering::ShadowMode value) {
    return nameFrom({"None", "Caster", "Receiver"}, static_cast<int64_t>(value));
}
std::string_view toString(Components::DepthBufferMode value) {
    return nameFrom({"Regular", "Logarithmic"}, static_cast<int64_t>(value));
}
std::string_view toString(Components::AmbientLightMode value) {
    return nameFrom({"None", "Constant", "SphericalHarmonics", "EnvironmentMap"}, static_cast<int64_t>(value));
}
std::string_view toString(Primitives::BlendMode value) {
    const char* name = Primitives::blendModeScriptName(value);
    // A `string_view` can't be built from a null pointer, hence the check.
    return name ? name : ERROR_TEXT;
}
std::string_view toString(Rendering::SamplerDescriptorWrapMode value) {
    return nameFrom(
        {"Hardware", "SoftwareClampToEdge", "SoftwareRepeat", "SoftwareMirroredRepeat", "SoftwareClampToBorder"},
        static_cast<int64_t>(value), -1);
}

}  // namespace BV::Diorel
