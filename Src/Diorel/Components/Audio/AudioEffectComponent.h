#pragma once
// Sets the effect chain's parameters by name for as long as it is enabled:
// every value set is kept, sent to the scene's audio chain system while the
// component is enabled, withdrawn when it is disabled and sent again when it
// is enabled again. An effect asset that is loaded seeds the values.
//
// Names are the keys of the chain's key table; an unknown name is refused
// with "AudioChainCompoenent: invalid parameter id <name>" and not kept.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Primitives {
class AudioEffectAsset;
}

namespace BV::Diorel::Components {

class AudioEffectComponent final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.AudioEffectComponent";
    static int32_t getVisibility() { return 100; }
    // Exporters from this version on forward values only in the effective enabled state.
    static constexpr int32_t EFFECTIVE_STATE_VERSION = 83;

    using Parameters = std::unordered_map<std::string, float>;
    struct Preset {
        std::string name;
        Parameters values;
    };

    AudioEffectComponent();
    explicit AudioEffectComponent(const BV::uid& id);
    ~AudioEffectComponent() override;

    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override {
        visitAs(visitor, this, &IComponentVisitor::visitAudioEffectComponent);
    }
    bool isOfType(std::string_view name) const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // The same values and asset, no presets.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;

    void setParameter(const std::string& name, float value);
    // The chain's current value, whoever set it.
    float getParameter(const std::string& name);
    void enablePreset(std::string name);
    const std::shared_ptr<Primitives::AudioEffectAsset>& getAudioEffectAsset() const { return audioEffect_; }
    void setAudioEffectAsset(const std::shared_ptr<Primitives::AudioEffectAsset>& asset);

    void onEnabled() override;
    void onDisabled() override;
    void onDestroy() override;

    const Parameters& getParameters() const { return parameters_; }
    std::vector<Preset>& getPresets() { return presets_; }

    static void bindScript(Scripting::Binder& binder);

private:
    bool forwardsNow() const;

    std::vector<Preset> presets_;
    Parameters parameters_;
    std::shared_ptr<Primitives::AudioEffectAsset> audioEffect_;
};

// Marks the scene object that hears spatial sound: the scene's one listener
// from its awake until its destruction.
class AudioListenerComponent final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.AudioListenerComponent";
    static int32_t getVisibility() { return 25; }

    AudioListenerComponent() = default;
    explicit AudioListenerComponent(const BV::uid& id) : Component(id) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    // A second listener of the scene fails here.
    void onAwake() override;
    void onDestroy() override;

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Components
