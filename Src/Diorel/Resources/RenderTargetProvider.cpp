/*
 * Keeps the settings of a render target and moves them to and from a serialized scene. read() and
 * write() share one set of keys, and the enums are stored by name through pairs of tables that
 * must mirror each other. The native output target is runtime state, set by setOutputTarget() and
 * not serialized.
 */
#include "Src/Diorel/Resources/RenderTargetProvider.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/IResourceProviderVisitor.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

#include <glm/vec2.hpp>

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
// The spelling, including the capital in "ClearColorOption", is part of the stored format: with a
// changed key, read() would fall back to its defaults on existing data.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key RESOLUTION("resolution");
constexpr Serialization::Key OUTPUT_RESOLUTION("outputResolution");
constexpr Serialization::Key CLEAR_COLOR_OPTION("ClearColorOption");
constexpr Serialization::Key CLEAR_COLOR("clearColor");
}  // namespace Keys

// The numbers must equal those of OutputResolution, as read() casts them directly. A new value
// belongs in this table and in the reverse one below; "Screen" is read as 2, and 2 is written as
// "Screen".
const Serialization::EnumNames& outputResolutionNames() {
    static const Serialization::EnumNames NAMES{{"Camera", 0}, {"Custom", 1}, {"Screen", 2}};
    return NAMES;
}
const Serialization::EnumValueNames& outputResolutionValueNames() {
    static const Serialization::EnumValueNames NAMES{{0, "Camera"}, {1, "Custom"}, {2, "Screen"}};
    return NAMES;
}
const Serialization::EnumNames& clearColorOptionNames() {
    static const Serialization::EnumNames NAMES{
        {"None", 0}, {"Background", 1}, {"CustomColor", 2}, {"CustomTexture", 3}, {"EnableLegacy", 4}};
    return NAMES;
}
const Serialization::EnumValueNames& clearColorOptionValueNames() {
    static const Serialization::EnumValueNames NAMES{
        {0, "None"}, {1, "Background"}, {2, "CustomColor"}, {3, "CustomTexture"}, {4, "EnableLegacy"}};
    return NAMES;
}
}  // namespace

// Without a scene the provider is simply not registered.
RenderTargetProvider::RenderTargetProvider(Scene* scene) : IResourceProvider(scene) {
    if (scene)
        sceneEntity_.registerInScene<RenderTargetProvider>(scene, this);
}

// Each side must lie between 1 and MAX_TEXTURE_SIZE inclusive. Both are checked before the
// assignment, so a refused size leaves the old one whole.
void RenderTargetProvider::setResolution(const Size<unsigned>& resolution) {
    if (resolution.width == 0 || resolution.width > MAX_TEXTURE_SIZE)
        throw Exception("Wrong camera texture width.");
    if (resolution.height == 0 || resolution.height > MAX_TEXTURE_SIZE)
        throw Exception("Wrong camera texture height.");
    resolution_ = resolution;
}

void RenderTargetProvider::setOutputTarget(std::shared_ptr<Graphics::INativeTexture> texture) {
    // The pointer must be tested before it is moved from on the next line; in the other order it
    // would be null and the mode would always become Custom.
    outputResolution_ = texture ? OutputResolution::Screen : OutputResolution::Custom;
    outputTarget_ = std::move(texture);
}

void RenderTargetProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void RenderTargetProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    glm::vec2 resolution = context->readVec2f(Keys::RESOLUTION, glm::vec2(0.0f));
    // The cast drops fractions: 640.9 becomes 640. An absent key gives 0 by 0.
    resolution_ = {static_cast<unsigned>(resolution.x), static_cast<unsigned>(resolution.y)};
    outputResolution_ = static_cast<OutputResolution>(context->readEnum(
        Keys::OUTPUT_RESOLUTION, static_cast<int32_t>(OutputResolution::Custom), outputResolutionNames()));
    clearColorOption_ =
        static_cast<ClearColorOption>(context->readEnum(Keys::CLEAR_COLOR_OPTION, 0, clearColorOptionNames()));
    // An absent colour keeps the current one, while the other fields fall back to fixed defaults.
    clearColor_ = context->readVec4f(Keys::CLEAR_COLOR, clearColor_);
}

void RenderTargetProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, getTypeName());
    context->writeVec2f(Keys::RESOLUTION, glm::vec2(resolution_.width, resolution_.height));
    // After setOutputTarget() with a texture this stores "Screen", but the texture itself is not
    // written.
    context->writeEnum(Keys::OUTPUT_RESOLUTION, static_cast<int32_t>(outputResolution_), outputResolutionValueNames());
    context->writeEnum(Keys::CLEAR_COLOR_OPTION, static_cast<int32_t>(clearColorOption_), clearColorOptionValueNames());
    context->writeVec4f(Keys::CLEAR_COLOR, clearColor_);
}

}  // namespace BV::Diorel::Resources
