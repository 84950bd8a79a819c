#include "Src/Diorel/Infrastructure/SceneSystems.h"

#include "Src/Diorel/Component.h"
#include "Src/Diorel/Infrastructure/SceneConfig.h"
#include "Src/Diorel/Layer.h"
#include "Src/Diorel/SceneObject.h"
#include "Src/Diorel/Transform.h"

namespace BV::Diorel::Infrastructure {

namespace {
template <typename T>
SceneSystemEntry typed(std::string_view name) {
    return {name, [](Scene&) -> std::shared_ptr<ISceneSystem> { return std::make_shared<T>(); }};
}
SceneSystemEntry standIn(std::string_view name) {
    return {name, [name](Scene&) -> std::shared_ptr<ISceneSystem> { return std::make_shared<StandInSystem>(name); }};
}
}  // namespace

const std::vector<SceneSystemEntry>& sceneSystemTable() {
    static const std::vector<SceneSystemEntry> TABLE{
        standIn("DebugRender"),
        typed<Events::EventManager>("EventManager"),
        standIn("BulletPhysicsResolver"),
        typed<Input::TouchDataProvider>("TouchDataProvider"),
        typed<AssetSystem>("AssetSystem"),
        typed<PersistentStorageSystem>("PersistentStorageSystem"),
        standIn("ScriptScene"),
        typed<TrackingSystem>("TrackingSystem"),
        standIn("AnalyticsSystem"),
        standIn("UserInfoSystem"),
        standIn("LensDataSystem"),
        standIn("FileSystem"),
        standIn("LocalizationSystem"),
        standIn("AudioChainSystem"),
        standIn("DeviceInfoSystem"),
        standIn("ResourceManager"),
        typed<Events::ScriptSystem>("ScriptSystem"),
        standIn("ParticlesSystem"),
        typed<QuorpablesSystem>("QuorpablesSystem"),
        standIn("QuorRecordingSystem"),
        standIn("UriSystem"),
        standIn("SceneIntelligenceSystem"),
        typed<MultiplayerSystem>("MultiplayerSystem"),
        standIn("HapticFeedbackSystem"),
        standIn("FriendSystem"),
        standIn("AvatoonSystem"),
        standIn("ExperimentSystem"),
        standIn("DrawingSystem2D"),
        standIn("SegmentationSystem"),
        standIn("ObjectTrackingSystem"),
        standIn("EmojiSystem"),
        standIn("SerializationSystem"),
        typed<TextInputSystem>("TextInputSystem"),
        typed<FreezeFrameSystem>("FreezeFrameSystem"),
        standIn("InternalFramesSystem"),
        standIn("GlyphLoader"),
        standIn("UserContextSystem"),
        standIn("LocationSystem"),
        standIn("WeatherSystem"),
        standIn("AudioSystemDeprecated"),
        standIn("AudioSystem"),
        standIn("HintsSystem"),
        standIn("TouchSystem"),
        typed<ClientInterfaceSystem>("ClientInterfaceSystem"),
    };
    return TABLE;
}

const std::vector<ScriptBindingEntry>& scriptBindingTable() {
    static const std::vector<ScriptBindingEntry> TABLE{
        {"SerializableWithUID", &Serialization::SerializableWithUID::bindScript},
        {"LayerSet", &Layer::bindScript},
        {"Component", &Component::bindScript},
        {"SceneObject", &SceneObject::bindScript},
        {"Transform", &Transform::bindScript},
        {"BasicTransform", &BasicTransform::bindScript},
        {"SceneConfig", &SceneConfig::bindScript},
    };
    return TABLE;
}

}  // namespace BV::Diorel::Infrastructure
