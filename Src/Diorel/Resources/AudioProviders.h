#pragma once
// The audio providers: a sound file of the lens, and an audio effect preset held in the
// provider's own scene record.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Primitives/Audio.h"
#include "Src/Diorel/Primitives/FileOwner.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV::Diorel::Resources {

using AudioTrackProvider = ResourceProvider<Primitives::AudioTrack>;

class FileAudioTrackProvider final : public AudioTrackProvider, public FileOwner {
public:
    static constexpr const char* typeNameString = "Provider.FileAudioTrackProvider";
    static int32_t getVisibility() { return 100; }

    explicit FileAudioTrackProvider(Scene* scene);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AudioTrackProvider::isOfType(name);
    }
    LoadStatus getLoadStatus() const override { return loadStatus_; }
    // A name of the lens; a track already loaded stays until clear.
    void setFileName(const std::string& name);
    // The file's full path.
    std::string getFilename() const { return getFileInfo().getFullPath(); }

    // Holds a track over the file inside the lens ('..' refused); no audio is read here.
    void load(LoadHint hint) override;
    void clear() override;
    Primitives::AudioTrack* acquireInternal() override { return track_.get(); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

private:
    std::shared_ptr<Primitives::AudioTrack> track_;
};

class AudioEffectProvider final : public ResourceProvider<Primitives::AudioEffect> {
public:
    static constexpr const char* typeNameString = "Provider.AudioEffectProvider";
    static int32_t getVisibility() { return 100; }

    AudioEffectProvider(Scene* scene, std::shared_ptr<Primitives::AudioEffect> effect);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || ResourceProvider<Primitives::AudioEffect>::isOfType(name);
    }
    // Loaded while it holds an effect; after clear() it is Idle, reads and writes nothing.
    LoadStatus getLoadStatus() const override { return effect_ ? LoadStatus::Loaded : LoadStatus::Idle; }
    void setAudioEffect(std::shared_ptr<Primitives::AudioEffect> effect) { effect_ = std::move(effect); }
    void load(LoadHint) override {}
    void clear() override { effect_.reset(); }
    Primitives::AudioEffect* acquireInternal() override { return effect_.get(); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Primitives::AudioEffect> effect_;
};

}  // namespace BV::Diorel::Resources
