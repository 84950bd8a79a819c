#pragma once
// Lets a lens script react to sound: callbacks for the host audio's level above a
// threshold and for spoken keywords. As a tracking user it asks the engine for keyword
// detection with its model, keywords and thresholds; each frame it posts the callbacks
// the frame's audio analysis calls for.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Events {
class JSStateCallbackBase;
}
namespace BV::Diorel::Primitives {
class BinAsset;
}

namespace BV::Analysis::Audio {
enum class AudioAnalysisEvent : std::int32_t { DBLevelThresholdReached = 0, SpeechStarted = 1, KeywordDetected = 2 };
}

namespace BV::Diorel::Components {

class AudioTriggerComponent final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.AudioTriggerComponent";
    static int32_t getVisibility() { return 25; }
    // The spoken-keywords requirement.
    static constexpr std::uint32_t TRACKING_REQUIREMENT = 0x400000;
    using Event = Analysis::Audio::AudioAnalysisEvent;
    using Callback = std::shared_ptr<Events::JSStateCallbackBase>;

    AudioTriggerComponent();
    explicit AudioTriggerComponent(const BV::uid& id);
    ~AudioTriggerComponent() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    void onAwake() override;
    void onUpdate() override;
    uint32_t getTrackingRequirement() const override { return TRACKING_REQUIREMENT; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void initAudioTriggerComponent();

    // One callback per (event, keyword): a second registration replaces the first. The
    // value is not used. The level event is looked up under the empty keyword.
    void addEvent(Event event, float value, Callback callback, const std::string& keyword);
    void clearEvents() { events_.clear(); }
    void addKeyword(const std::string& keyword, float threshold);
    // The model file is "<asset's file>/model.x.3.bin" when that opens, else
    // "<asset's file>/model.x.3"; empty without an asset or while it is not loaded.
    void setModelPath(std::shared_ptr<Primitives::BinAsset> asset);
    const std::shared_ptr<Primitives::BinAsset>& getModelPath() const { return modelPath_; }
    void fireEvent(Event event, float value, const std::string& keyword);

    const std::string& getModelFilePath() const { return modelFilePath_; }
    float getDbLevelThreshold() const { return dbLevelThreshold_; }
    void setDbLevelThreshold(float threshold) { dbLevelThreshold_ = threshold; }

    static void bindScript(Scripting::Binder& binder);

private:
    std::map<std::pair<Event, std::string>, Callback> events_;
    std::string modelFilePath_;
    std::vector<std::string> keywords_;
    std::vector<float> keywordThresholds_;
    // Above this level, in dB, the level event fires; silence measures -60.
    float dbLevelThreshold_ = 0.0f;
    std::shared_ptr<Primitives::BinAsset> modelPath_;
};

}  // namespace BV::Diorel::Components
