#pragma once
// Providers that serve the predefined textures of the current shared resources: one
// chosen by name (the shared resources' own script textures, or named by a scene file),
// and the environment map, which is always the blank checkerboard.

#include <map>
#include <string_view>

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Resources {

class BuiltinTextureProvider final : public TextureProvider {
public:
    static constexpr const char* typeNameString = "Provider.BuiltinTextureProvider";
    static int32_t getVisibility() { return 25; }
    using Which = Infrastructure::PredefinedTexture;

    explicit BuiltinTextureProvider(Scene* scene, Which which = Which::Blank);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 12; }
    // "builtin" by name, Blank by default.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    void visit(IResourceProviderVisitor*) override {}
    LoadStatus getLoadStatus() const override { return LoadStatus::Loaded; }
    // Values of 8 or more throw "Out of range predefined texture requested".
    Graphics::INativeTexture* acquireInternal() override;

    Which getWhich() const { return which_; }
    // The scene file's names of the predefined textures.
    static const std::map<std::string_view, Which>& names();

protected:
    void initInternal() override;

private:
    Which which_;
};

class EnvironmentMapTextureProvider final : public TextureProvider {
public:
    static constexpr const char* typeNameString = "Provider.EnvironmentMapTextureProvider";
    static int32_t getVisibility() { return 100; }

    explicit EnvironmentMapTextureProvider(Scene* scene) : TextureProvider(scene) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    // Nothing of its own to keep but its type, which a reader needs to make it again.
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    void visit(IResourceProviderVisitor* visitor) override;
    Graphics::INativeTexture* acquireInternal() override;
};

}  // namespace BV::Diorel::Resources
