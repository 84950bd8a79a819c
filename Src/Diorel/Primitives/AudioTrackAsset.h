#pragma once
// A sound file of the lens, held by its provider; the audio components play what it
// acquires. The type factory makes it without provider; the scene file's "provider"
// record gives it one.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV::Diorel::Primitives {

class AudioTrack;

class AudioTrackAsset : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.AudioTrackAsset";
    static int32_t getVisibility() { return 100; }
    using Provider = Resources::ResourceProvider<AudioTrack>;

    AudioTrackAsset(Scene* scene, const BV::uid& id, std::shared_ptr<Provider> provider = nullptr);
    AudioTrackAsset(Scene* scene, std::shared_ptr<Provider> provider);
    // An asset over the lens file `name` (relative to the lens folder).
    static std::shared_ptr<AudioTrackAsset> fromLensFile(Scene* scene, const std::string& name);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // A fresh uid and no name, over the same provider.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }

    // The loaded track, shared with the provider, so it outlives a provider replaced
    // meanwhile; null without a provider or while it is not loaded.
    virtual std::shared_ptr<AudioTrack> acquire();
    const std::shared_ptr<Provider>& getProvider() const { return provider_; }

    // The script class "AudioTrackAsset", no members of its own.
    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Provider> provider_;
};

}  // namespace BV::Diorel::Primitives
