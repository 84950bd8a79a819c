#pragma once
// An audio effect preset of the lens: the effect chain's parameter values by
// id, held by its provider. The type factory makes it without provider; the
// scene file's "provider" record gives it one.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"
#include "Src/Diorel/Primitives/LoadStatus.h"

namespace BV::Diorel::Primitives {

class AudioEffect;

class AudioEffectAsset : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.AudioEffectAsset";
    static int32_t getVisibility() { return 100; }
    using Provider = Resources::ResourceProvider<AudioEffect>;

    // The type factory's form: no provider until the scene file gives one.
    AudioEffectAsset(Scene* scene, const BV::uid& id);
    AudioEffectAsset(Scene* scene, std::shared_ptr<Provider> provider);
    // A loaded asset holding these values (parameter id to value), for writers of lenses.
    static std::shared_ptr<AudioEffectAsset> withValues(Scene* scene, const std::unordered_map<int32_t, float>& values);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // Presets are not copied with the scene content: always null.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }

    // The provider's load status and, when loaded, its effect; (Idle, null) without a provider.
    virtual std::pair<Resources::LoadStatus, AudioEffect*> acquire();
    const std::shared_ptr<Provider>& getProvider() const { return provider_; }
    virtual void setProvider(std::shared_ptr<Provider> provider) { provider_ = std::move(provider); }

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Provider> provider_;
};

}  // namespace BV::Diorel::Primitives
