/*
 * Serves predefined textures out of the current shared resources. The selectable provider looks
 * its texture up on every acquire and keeps just the enum value, while the environment map
 * provider asks for Blank each time. One name table drives both reading and writing, so the two
 * directions agree.
 */
#include "Src/Diorel/Resources/BuiltinTextureProvider.h"

#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
constexpr Serialization::Key TYPE_KEY("type");
constexpr Serialization::Key BUILTIN_KEY("builtin");
}  // namespace

// The keys are views of string literals, which live as long as the program, so they cannot dangle.
// A name added here becomes readable and writable at once.
const std::map<std::string_view, BuiltinTextureProvider::Which>& BuiltinTextureProvider::names() {
    static const std::map<std::string_view, Which> NAMES{
        {"Blank", Which::Blank},
        {"Blank2DArray", Which::Blank2DArray},
        {"Blank3D", Which::Blank3D},
        {"BlankCubemap", Which::BlankCubemap},
        {"SolidBlack", Which::SolidBlack},
        {"SolidWhite", Which::SolidWhite},
        {"TransparentBlack", Which::TransparentBlack},
        {"TransparentWhite", Which::TransparentWhite},
    };
    return NAMES;
}

BuiltinTextureProvider::BuiltinTextureProvider(Scene* scene, Which which) : TextureProvider(scene), which_(which) {}

Graphics::INativeTexture* BuiltinTextureProvider::acquireInternal() {
    // The pointer is borrowed: the provider keeps no reference of its own to the texture.
    return Infrastructure::SharedResources::current().getPredefinedNativeTexture(which_).get();
}

void BuiltinTextureProvider::initInternal() {
    if (initialized_)
        return;
    // With no texture nothing is initialised here, so a later call tries again.
    if (Graphics::INativeTexture* texture = acquireInternal())
        TextureProvider::initInternal(texture->getWidth(), texture->getHeight(), texture->getFormat(), 0, 0);
}

void BuiltinTextureProvider::read(Serialization::IDeserializationContext* context) {
    // readEnum takes its own table type with int32_t values, so the shared names are copied into
    // one for each read.
    Serialization::EnumNames table;
    for (const auto& [name, value] : names())
        table.emplace(name, static_cast<int32_t>(value));
    which_ = static_cast<Which>(context->readEnum(BUILTIN_KEY, 0, table));
    // The size and format may belong to the previous texture. Without this reset the next
    // initInternal would return early and keep them.
    initialized_ = false;
}

void BuiltinTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(TYPE_KEY, typeNameString);
    context->writeTypedEnum(BUILTIN_KEY, which_, names());
}

void EnvironmentMapTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(TYPE_KEY, typeNameString);
}

void EnvironmentMapTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

Graphics::INativeTexture* EnvironmentMapTextureProvider::acquireInternal() {
    return Infrastructure::SharedResources::current()
        .getPredefinedNativeTexture(Infrastructure::PredefinedTexture::Blank)
        .get();
}

}  // namespace BV::Diorel::Resources
