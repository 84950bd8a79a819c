// The activators of the scene types built so far. Each subsystem adds its classes here
// when they exist; listed names without an entry stay unregistered in the factory. The
// packages above the scene plug theirs in (PluggedTypes.h): fonts, texts, labels and the
// text provider are the text package's (Src/Diorel/Text).

#include "Src/Diorel/BuiltIns/BuiltInTables.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/FaceVisuals/FaceMaskVisual.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/FaceVisuals/RetouchVisual.h"
#include "Src/Diorel/Components/FaceVisuals/FaceInsetVisual.h"
#include "Src/Diorel/Components/FaceVisuals/EyeColorVisual.h"
#include "Src/Diorel/Components/Tracking/Eye.h"
#include "Src/Diorel/Components/FaceVisuals/FaceStretchVisual.h"
#include "Src/Diorel/Components/Interaction/ScreenRegionComponent.h"
#include "Src/Diorel/Components/Tracking/SkeletonTracking.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Components/EffectVisuals/BillboardVisual.h"
#include "Src/Diorel/Components/Audio/AudioTriggerComponent.h"
#include "Src/Diorel/Components/Visuals/ClearScreen.h"
#include "Src/Diorel/Components/Interaction/ClientInterfaceComponent.h"
#include "Src/Diorel/Components/Audio/AudioComponent.h"
#include "Src/Diorel/Components/Audio/AudioEffectComponent.h"
#include "Src/Diorel/Components/Audio/StreamPlayerComponent.h"
#include "Src/Diorel/Components/EffectVisuals/DepthSetter.h"
#include "Src/Diorel/Primitives/AudioEffectAsset.h"
#include "Src/Diorel/Primitives/AudioTrackAsset.h"
#include "Src/Diorel/ScriptObjects/DataStoreWrapper.h"
#include "Src/Diorel/Primitives/ObjectPrefab.h"
#include "Src/Diorel/Primitives/LocationAsset.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/Primitives/ParticlesAsset.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Components/Tracking/Head.h"
#include "Src/Diorel/Components/Tracking/ObjectDetector.h"
#include "Src/Diorel/Components/Capture/Reconstruction.h"
#include "Src/Diorel/Components/Capture/Quor3D.h"
#include "Src/Diorel/Components/Tracking/ObjectTracking.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Components/Interaction/ManipulateComponent.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Components/Interaction/LookAtComponent.h"
#include "Src/Diorel/Components/Interaction/PinToMeshComponent.h"
#include "Src/Diorel/Components/Tracking/DeviceLocationTrackingComponent.h"
#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Components/Tracking/Gyroscope.h"
#include "Src/Diorel/Components/Tracking/JointTracking3D.h"
#include "Src/Diorel/Components/Tracking/Surface.h"
#include "Src/Diorel/Components/Tracking/MarkerTrackingComponent.h"
#include "Src/Diorel/Components/Tracking/TrackedPointComponent.h"
#include "Src/Diorel/Components/FaceVisuals/HairSimulationColliderComponent.h"
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Components/Interaction/Rotator.h"
#include "Src/Diorel/Components/Interaction/HintsComponent.h"
#include "Src/Diorel/Components/Capture/VideoRecorder/VideoRecorderComponent.h"
#include "Src/Diorel/Components/Animation/SplineComponent.h"
#include "Src/Diorel/Components/Interaction/SpriteAligner.h"
#include "Src/Diorel/Components/EffectVisuals/ParticlesVisual.h"
#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"
#include "Src/Diorel/Components/Interaction/PrefabInstantiator/PrefabInstantiator.h"
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptComponent.h"
#include "Src/Diorel/SceneEvents/FaceEvents.h"
#include "Src/Diorel/SceneEvents/GestureEvents.h"
#include "Src/Diorel/SceneEvents/TouchEvents.h"
#include "Src/Diorel/SceneEvents/WorldTrackingEvents.h"
#include "Src/Diorel/SceneEvents/NonTrackingEvents/FrameEvents.h"
#include "Src/Diorel/SceneEvents/NonTrackingEvents/HostEvents.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Resources/FileScriptProvider.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Primitives/AnimationTrackComposite.h"
#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Diorel/Components/Animation/Animation.h"
#include "Src/Diorel/Components/Animation/AnimationMixer.h"
#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Animation/Skin.h"
#include "Src/Diorel/Components/Animation/VertexCache.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/AnimatedTextureFileProvider.h"
#include "Src/Diorel/Resources/BuiltinTextureProvider.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Resources/MipmapTextureProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/ScreenTextureProvider.h"
#include "Src/Diorel/Resources/VideoTextureProvider.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/Resources/MaskTextureProvider.h"
#include "Src/Diorel/Resources/MattingTextureProvider.h"
#include "Src/Diorel/Resources/BaseNeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Resources/NeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Resources/NeuralQuorEffectTextureProvider.h"
#include "Src/Diorel/Resources/PlatformSegmentationTextureProvider.h"
#include "Src/Diorel/Resources/AvatoonTextureProvider.h"
#include "Src/Diorel/Resources/FacelessTextureProvider.h"
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"
#include "Src/Diorel/Resources/FileParticlesProvider.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Resources/AudioProviders.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/EmojiTextureProvider.h"
#include "Src/Diorel/Resources/FaceImagePickerTextureProvider.h"
#include "Src/Diorel/Resources/ImagePickerTextureProvider.h"
#include "Src/Diorel/Resources/DynamicMeshRenderObjectProvider.h"
#include "Src/Diorel/Resources/FaceRenderObjectProvider.h"
#include "Src/Diorel/Resources/WorldRenderObjectProvider.h"
#include "Src/Diorel/Resources/LegacyFaceMeshProvider.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/Core/Serialization/Factory.h"

namespace BV::Diorel {

// The tables name the classes of that folder throughout.
using namespace Serialization;

namespace {
// Makes the table row for a class constructed from a scene and an id. The class must offer a
// static typeNameString and a static getVisibility(), and must convert to ISerializable. It cannot
// be deduced, so callers name it in angle brackets. A derived class that does not declare its own
// typeNameString inherits the one of its base, and its row would then carry the base's name
// without any compile error.
template <typename AssetType>
ActivatorEntry assetEntry() {
    // The three values are positional: name, creator, visibility. The creator captures nothing,
    // since the class is fixed by the template argument, so it holds no state and can be run many
    // times. The name and visibility are read while the table is being built, but no object exists
    // until the creator is run. The pointer comes from a plain new and the row keeps no copy, so
    // whoever runs the creator has to take charge of the object.
    return {AssetType::typeNameString,
            [](Scene* scene, const BV::uid& id) -> ISerializable* { return new AssetType(scene, id); },
            AssetType::getVisibility()};
}
// Makes the row for a class whose constructor takes the id alone. Choosing between this and
// assetEntry is a matter of constructor shape: a component that needed the scene while being
// constructed would not compile here. Many components further down have a written-out row instead,
// with the name as a literal; those creators do the same work, and only the source of the name
// differs.
template <typename ComponentType>
ActivatorEntry componentEntry() {
    // The scene parameter stays in the signature, unnamed, so that all creators can be called in
    // the same way. The stated return type matters too: without it the lambda would return a
    // pointer to the concrete class, and each row would have a creator of a different type. The
    // conversion to ISerializable* happens inside, where the full class is known and the pointer
    // can be adjusted if that base is not the first one.
    return {ComponentType::typeNameString,
            [](Scene*, const BV::uid& id) -> ISerializable* { return new ComponentType(id); },
            ComponentType::getVisibility()};
}
// Makes the row for an event, which is constructed from scene and id just as an asset is. The body
// matches assetEntry, so the two would produce equal rows for the same class; the separate name
// shows in the table which kind of type a row holds. A change to how scene-and-id types are
// created has to be made in both.
template <typename Event>
ActivatorEntry eventEntry() {
    // Both arguments are handed straight to the constructor with no check, so a null scene would
    // reach the event as it is. What the event does with the scene is settled in its own class.
    return {Event::typeNameString,
            [](Scene* scene, const BV::uid& id) -> ISerializable* { return new Event(scene, id); },
            Event::getVisibility()};
}
// Makes the row for a script value, single or array. Like componentEntry it passes the id only, so
// a value is created without a link to the scene. The value starts with whatever its constructor
// sets; its actual content has to arrive later, since the creator has no parameter for it.
template <typename Value>
ActivatorEntry scriptValue() {
    // The class name appears three times in this row, but through one template parameter, so name,
    // creator and visibility cannot drift apart. The written-out rows below do not have that
    // protection.
    return {Value::typeNameString, [](Scene*, const BV::uid& id) -> ISerializable* { return new Value(id); },
            Value::getVisibility()};
}
}  // namespace

// Builds the whole table anew on each call and returns it by value; nothing is cached, so a caller
// that needs it repeatedly should keep the result. A row comes either from one of the four helpers
// or is written out where the constructor or the source of the name does not fit them. The
// using-directive for Primitives is local to this function and lets asset rows name their classes
// without a prefix. Names are not compared with each other here, so a new row must not reuse one
// that is already present.
std::vector<ActivatorEntry> builtInActivators() {
    using namespace Primitives;
    // The braces form an initializer list, whose elements are copied into the vector, so an entry
    // has to be copyable. Rows are evaluated from top to bottom, each calling its class's
    // getVisibility() on the way. Each class must be fully defined at this point, because new and
    // the conversion to ISerializable* do not work on a forward declaration; that is what the long
    // include list is for.
    return {
        scriptValue<FloatValue>(),
        scriptValue<IntValue>(),
        scriptValue<BoolValue>(),
        scriptValue<StringValue>(),
        scriptValue<Vec2Value>(),
        scriptValue<Vec3Value>(),
        scriptValue<Vec4Value>(),
        scriptValue<QuatValue>(),
        scriptValue<Mat2Value>(),
        scriptValue<Mat3Value>(),
        scriptValue<Mat4Value>(),
        scriptValue<FloatArrayValue>(),
        scriptValue<IntArrayValue>(),
        scriptValue<BoolArrayValue>(),
        scriptValue<StringArrayValue>(),
        scriptValue<Vec2ArrayValue>(),
        scriptValue<Vec3ArrayValue>(),
        scriptValue<Vec4ArrayValue>(),
        scriptValue<Mat2ArrayValue>(),
        scriptValue<Mat3ArrayValue>(),
        scriptValue<Mat4ArrayValue>(),
        scriptValue<SerializableArrayValue>(),
        assetEntry<Prefab>(),
        componentEntry<Components::PrefabInstantiator>(),
        componentEntry<Components::ScriptComponent>(),
        assetEntry<ScriptAsset>(),
        assetEntry<MarkerAsset>(),
        assetEntry<BinAsset>(),
        assetEntry<AudioEffectAsset>(),
        assetEntry<AudioTrackAsset>(),
        assetEntry<DataStoreWrapper>(),
        assetEntry<ObjectPrefab>(),
        assetEntry<LocationAsset>(),
        assetEntry<ObjectTrackingAsset>(),
        assetEntry<ParticlesAsset>(),
        componentEntry<Components::AudioEffectComponent>(),
        componentEntry<Components::AudioListenerComponent>(),
        componentEntry<Components::ClientInterfaceComponent>(),
        componentEntry<Components::AudioTriggerComponent>(),
        componentEntry<Components::AudioComponent>(),
        componentEntry<Components::StreamPlayerComponent>(),
        assetEntry<DepthExtractionModel>(),
        assetEntry<FacialExpressionModel>(),
        assetEntry<SegmentationModel>(),
        assetEntry<SkeletonModel>(),
        assetEntry<HairSimulationColliderAsset>(),
        {Resources::FileScriptProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::FileScriptProvider(scene); },
         Resources::FileScriptProvider::getVisibility()},
        {Resources::TextScriptProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::TextScriptProvider(scene); },
         Resources::TextScriptProvider::getVisibility()},
        eventEntry<Events::UpdateEvent>(),
        eventEntry<Events::LateUpdateEvent>(),
        eventEntry<Events::DelayedCallbackEvent>(),
        eventEntry<Events::TurnOnEvent>(),
        eventEntry<Events::TurnOffEvent>(),
        eventEntry<Events::OnTimeStartEvent>(),
        eventEntry<Events::CameraFrontEvent>(),
        eventEntry<Events::CameraBackEvent>(),
        eventEntry<Events::ExternalEvent>(),
        eventEntry<Events::ComponentEnabledEvent>(),
        eventEntry<Events::ComponentDisabledEvent>(),
        eventEntry<Events::FaceFoundEvent>(),
        eventEntry<Events::FaceLostEvent>(),
        eventEntry<Events::MouthOpenedEvent>(),
        eventEntry<Events::MouthClosedEvent>(),
        eventEntry<Events::BrowsRaisedEvent>(),
        eventEntry<Events::BrowsLoweredEvent>(),
        eventEntry<Events::BrowsReturnedToNormalEvent>(),
        eventEntry<Events::KissStartedEvent>(),
        eventEntry<Events::KissFinishedEvent>(),
        eventEntry<Events::SmileStartedEvent>(),
        eventEntry<Events::SmileFinishedEvent>(),
        eventEntry<Events::EmotionChangedEvent>(),
        eventEntry<Events::TouchStartEvent>(),
        eventEntry<Events::TouchMoveEvent>(),
        eventEntry<Events::TouchEndEvent>(),
        eventEntry<Events::TapEvent>(),
        eventEntry<Events::ManipulateStartEvent>(),
        eventEntry<Events::ManipulateEndEvent>(),
        eventEntry<Events::LongPressStartEvent>(),
        eventEntry<Events::LongPressEndEvent>(),
        eventEntry<Events::PanGestureStartEvent>(),
        eventEntry<Events::PanGestureMoveEvent>(),
        eventEntry<Events::PanGestureEndEvent>(),
        eventEntry<Events::QuorRecordStartEvent>(),
        eventEntry<Events::QuorRecordStopEvent>(),
        eventEntry<Events::QuorImageCaptureEvent>(),
        eventEntry<Events::QuorpablesSessionReadyEvent>(),
        eventEntry<Events::QuorpablesSessionInitFailedEvent>(),
        eventEntry<Events::ClientInterfacePlayButtonTriggerEvent>(),
        eventEntry<Events::ObjectTrackingStartEvent>(),
        eventEntry<Events::ObjectTrackingEndEvent>(),
        eventEntry<Events::QuorcodeFoundEvent>(),
        eventEntry<Events::WorldTrackingResetEvent>(),
        eventEntry<Events::WorldTrackingModeChangedEvent>(),
        eventEntry<Events::WorldTrackingPlanesAddedEvent>(),
        eventEntry<Events::WorldTrackingPlanesUpdatedEvent>(),
        eventEntry<Events::WorldTrackingPlanesRemovedEvent>(),
        eventEntry<Events::WorldTrackingMeshesAddedEvent>(),
        eventEntry<Events::WorldTrackingMeshesUpdatedEvent>(),
        eventEntry<Events::WorldTrackingMeshesRemovedEvent>(),
        assetEntry<FloatAnimationTrackKeyFramed>(),
        assetEntry<FloatBezierAnimationTrackKeyFramed>(),
        assetEntry<Vec2AnimationTrackKeyFramed>(),
        assetEntry<Vec3AnimationTrackKeyFramed>(),
        assetEntry<Vec4AnimationTrackKeyFramed>(),
        assetEntry<QuaternionAnimationTrackKeyFramed>(),
        assetEntry<IntStepAnimationTrackKeyFramed>(),
        assetEntry<IntStepNoLerpAnimationTrackKeyFramed>(),
        assetEntry<Vec3AnimationTrackXYZ>(),
        assetEntry<QuaternionAnimationTrackXYZEuler>(),
        assetEntry<AnimationLayer>(),
        componentEntry<Components::Animation>(),
        componentEntry<Components::AnimationMixer>(),
        componentEntry<Components::BlendShapes>(),
        componentEntry<Components::Skin>(),
        componentEntry<Components::VertexCache>(),
        {"SceneObject", [](Scene*, const BV::uid& id) -> ISerializable* { return new SceneObject(id); },
         SceneObject::getVisibility()},
        {"Asset.Texture",
         [](Scene* scene, const BV::uid& id) -> ISerializable* { return new Primitives::Texture(scene, id); },
         Primitives::Texture::getVisibility()},
        {"Asset.RenderMesh",
         [](Scene* scene, const BV::uid& id) -> ISerializable* { return new Primitives::RenderMesh(scene, id); },
         Primitives::RenderMesh::getVisibility()},
        {"Component.Camera", [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::Camera(id); },
         Components::Camera::getVisibility()},
        {"Component.RenderMeshVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::RenderMeshVisual(id); },
         Components::RenderMeshVisual::getVisibility()},
        {"Component.SpriteVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::SpriteVisual(id); },
         Components::SpriteVisual::getVisibility()},
        {"Component.BillboardVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::BillboardVisual(id); },
         Components::BillboardVisual::getVisibility()},
        {"Component.Image", [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::Image(id); },
         Components::Image::getVisibility()},
        {"Component.PrivateImage",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::PrivateImage(id); },
         Components::PrivateImage::getVisibility()},
        {"Component.DevImage", [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::DevImage(id); },
         Components::DevImage::getVisibility()},
        {"Component.ParticlesVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::ParticlesVisual(id); },
         Components::ParticlesVisual::getVisibility()},
        {"Component.LightSource",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::LightSource(id); },
         Components::LightSource::getVisibility()},
        {"Component.FaceMaskVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::FaceMaskVisual(id); },
         Components::FaceMaskVisual::getVisibility()},
        {"Component.FaceStretchVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::FaceStretchVisual(id); },
         Components::FaceStretchVisual::getVisibility()},
        {"Component.EyeColorVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::EyeColorVisual(id); },
         Components::EyeColorVisual::getVisibility()},
        {"Component.Eye", [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::Eye(id); },
         Components::Eye::getVisibility()},
        {"Component.FaceInsetVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::FaceInsetVisual(id); },
         Components::FaceInsetVisual::getVisibility()},
        {"Component.RetouchVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::RetouchVisual(id); },
         Components::RetouchVisual::getVisibility()},
        {"Component.Head", [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::Head(id); },
         Components::Head::getVisibility()},
        {"Component.ObjectDetector",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::ObjectDetector(id); },
         Components::ObjectDetector::getVisibility()},
        {"Component.ObjectTracking",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::ObjectTracking(id); },
         Components::ObjectTracking::getVisibility()},
        {"Component.SkeletonTracking",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::SkeletonTracking(id); },
         Components::SkeletonTracking::getVisibility()},
        componentEntry<Components::JointTracking3D>(),
        componentEntry<Components::Reconstruction>(),
        componentEntry<Components::Gyroscope>(),
        componentEntry<Components::Quor3D>(),
        {"Component.ClearScreen",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::ClearScreen(id); },
         Components::ClearScreen::getVisibility()},
        {"Component.PostEffectVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::PostEffectVisual(id); },
         Components::PostEffectVisual::getVisibility()},
        {"Component.Inpainting",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::Inpainting(id); },
         Components::Inpainting::getVisibility()},
        {"Component.DepthSetter",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::DepthSetter(id); },
         Components::DepthSetter::getVisibility()},
        {"Component.ScreenTransform",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::ScreenTransform(id); },
         Components::ScreenTransform::getVisibility()},
        {"Component.ScreenRegionComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::ScreenRegionComponent(id); },
         Components::ScreenRegionComponent::getVisibility()},
        {"Component.LiquifyVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::LiquifyVisual(id); },
         Components::LiquifyVisual::getVisibility()},
        {"Component.ManipulateComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::ManipulateComponent(id); },
         Components::ManipulateComponent::getVisibility()},
        {"Component.TouchComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::TouchComponent(id); },
         Components::TouchComponent::getVisibility()},
        {"Component.LookAtComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::LookAtComponent(id); },
         Components::LookAtComponent::getVisibility()},
        {"Component.PinToMeshComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::PinToMeshComponent(id); },
         Components::PinToMeshComponent::getVisibility()},
        {"Component.SpriteAligner",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::SpriteAligner(id); },
         Components::SpriteAligner::getVisibility()},
        {"Component.SplineComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::SplineComponent(id); },
         Components::SplineComponent::getVisibility()},
        {"Component.HairVisual",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::HairVisual(id); },
         Components::HairVisual::getVisibility()},
        {"Component.HairSimulationColliderComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* {
             // A written-out component row: the name is the literal above, the scene is ignored
             // and the id goes to the constructor. The asset with a similar name,
             // HairSimulationColliderAsset, has its own row near the top and is built from scene
             // and id, so the two must not be swapped when rows are moved or copied.
             return new Components::HairSimulationColliderComponent(id);
         },
         Components::HairSimulationColliderComponent::getVisibility()},
        {"Component.Rotator", [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::Rotator(id); },
         Components::Rotator::getVisibility()},
        {"Component.HintsComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::HintsComponent(id); },
         Components::HintsComponent::getVisibility()},
        {"Component.VideoRecorderComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::VideoRecorderComponent(id); },
         Components::VideoRecorderComponent::getVisibility()},
        {"Component.DeviceTracking",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::DeviceTracking(id); },
         Components::DeviceTracking::getVisibility()},
        {"Component.Surface", [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::Surface(id); },
         Components::Surface::getVisibility()},
        {"Component.DeviceLocationTrackingComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* {
             // The component receives no scene here, although one is passed to the creator. Work
             // that depends on the scene, such as reaching a tracking service through it,
             // therefore cannot take place in this constructor and has to wait until the component
             // is attached.
             return new Components::DeviceLocationTrackingComponent(id);
         },
         Components::DeviceLocationTrackingComponent::getVisibility()},
        {"Component.MarkerTrackingComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::MarkerTrackingComponent(id); },
         Components::MarkerTrackingComponent::getVisibility()},
        {"Component.TrackedPointComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::TrackedPointComponent(id); },
         Components::TrackedPointComponent::getVisibility()},
        {"Component.RestrictionComponent",
         [](Scene*, const BV::uid& id) -> ISerializable* { return new Components::RestrictionComponent(id); },
         Components::RestrictionComponent::getVisibility()},
        {"Asset.Material",
         [](Scene* scene, const BV::uid& id) -> ISerializable* { return new Primitives::Material(scene, id); },
         Primitives::Material::getVisibility()},
        {"Provider.FileShaderProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::FileShaderProvider(scene); },
         Resources::FileShaderProvider::getVisibility()},
        {"Provider.FileTextureProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::FileTextureProvider(scene); },
         Resources::FileTextureProvider::getVisibility()},
        {"Provider.FileParticlesProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::FileParticlesProvider(scene); },
         Resources::FileParticlesProvider::getVisibility()},
        {Resources::FacelessTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::FacelessTextureProvider(scene); },
         Resources::FacelessTextureProvider::getVisibility()},
        {Resources::SegmentationTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // Providers turn the pattern round: they get the scene, and the id is the parameter
             // left unnamed. An id given to this creator has no effect on the new object, so code
             // that creates a provider cannot expect to find it again by that id on the strength
             // of this call. The same holds for all the provider rows in this table, which is why
             // none of them can use assetEntry or componentEntry.
             return new Resources::SegmentationTextureProvider(scene);
         },
         Resources::SegmentationTextureProvider::getVisibility()},
        {"Provider.DepthTextureProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::DepthTextureProvider(scene); },
         Resources::DepthTextureProvider::getVisibility()},
        {Resources::MaskTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::MaskTextureProvider(scene); },
         Resources::MaskTextureProvider::getVisibility()},
        {Resources::MattingTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::MattingTextureProvider(scene); },
         Resources::MattingTextureProvider::getVisibility()},
        {Resources::BaseNeuralFaceEffectTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // Despite the Base in its name this class is created directly, so it has to stay
             // concrete. Adding a pure virtual method to it would break this line even if the
             // classes built on top of it implemented that method.
             return new Resources::BaseNeuralFaceEffectTextureProvider(scene);
         },
         Resources::BaseNeuralFaceEffectTextureProvider::getVisibility()},
        {Resources::NeuralFaceEffectTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // The class is spelled out three times in this row: for the name, in the new
             // expression and for the visibility. All three have to change together. A creator
             // that made one of the neighbouring neural providers instead would still compile,
             // because each of them converts to ISerializable*, and a scene asking for this name
             // would silently get the other class.
             return new Resources::NeuralFaceEffectTextureProvider(scene);
         },
         Resources::NeuralFaceEffectTextureProvider::getVisibility()},
        {Resources::NeuralQuorEffectTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // This row has its own name constant and shares nothing with the two neural rows
             // above it. Each name leads straight to one class, and no creator falls back to
             // another if its own class cannot work on the device.
             return new Resources::NeuralQuorEffectTextureProvider(scene);
         },
         Resources::NeuralQuorEffectTextureProvider::getVisibility()},
        {Resources::PlatformSegmentationTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // No platform test is made here: the class is created wherever its name is requested,
             // and it is listed beside SegmentationTextureProvider rather than in place of it. Any
             // difference between platforms has to be handled inside the class, or in the choice
             // of name by the scene.
             return new Resources::PlatformSegmentationTextureProvider(scene);
         },
         Resources::PlatformSegmentationTextureProvider::getVisibility()},
        {Resources::AvatoonTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::AvatoonTextureProvider(scene); },
         Resources::AvatoonTextureProvider::getVisibility()},
        {"Provider.CameraTextureProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // The second argument is fixed at true for objects made through the table. A creator
             // has room for only the scene and the id, so a scene file cannot choose the other
             // value by way of the type name. Four provider rows pass such a flag: this one, the
             // face and world render object providers and the face texture provider. Code that
             // constructs these classes directly makes its own choice.
             return new Resources::CameraTextureProvider(scene, true);
         },
         Resources::CameraTextureProvider::getVisibility()},
        {"Provider.MeshRenderObjectProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::MeshRenderObjectProvider(scene); },
         Resources::MeshRenderObjectProvider::getVisibility()},
        {"Provider.FileRenderObjectProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::FileRenderObjectProvider(scene); },
         Resources::FileRenderObjectProvider::getVisibility()},
        {Resources::BuiltinTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::BuiltinTextureProvider(scene); },
         Resources::BuiltinTextureProvider::getVisibility()},
        {Resources::EnvironmentMapTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // No header in the list above carries this class's name, so its definition arrives
             // through one of the others. The same is true of several more rows, among them
             // PrivateImage, DevImage, Inpainting, RestrictionComponent and FaceTextureProvider.
             // An include that seems to serve a single row may thus be holding up a second one;
             // check for that before removing it.
             return new Resources::EnvironmentMapTextureProvider(scene);
         },
         Resources::EnvironmentMapTextureProvider::getVisibility()},
        {Resources::AnimatedTextureFileProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // The provider is built from the scene alone, with no path or other file detail, so
             // these have to reach it after construction. Until then it exists without knowing
             // what to load, and its constructor must cope with that.
             return new Resources::AnimatedTextureFileProvider(scene);
         },
         Resources::AnimatedTextureFileProvider::getVisibility()},
        {Resources::ScreenTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::ScreenTextureProvider(scene); },
         Resources::ScreenTextureProvider::getVisibility()},
        {Resources::VideoTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::VideoTextureProvider(scene); },
         Resources::VideoTextureProvider::getVisibility()},
        {Resources::MipmapTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::MipmapTextureProvider(scene); },
         Resources::MipmapTextureProvider::getVisibility()},
        {Resources::ProxyTextureProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::ProxyTextureProvider(scene); },
         Resources::ProxyTextureProvider::getVisibility()},
        {"Provider.DynamicMeshRenderObjectProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // The name of this row is a literal, unlike those of the rows just above, which read
             // it from the class. Renaming the class leaves the literal as it is, which keeps
             // existing scenes that use the name working. Changing the literal does the opposite:
             // the class still compiles and is still listed, but under a name the old scenes do
             // not ask for.
             return new Resources::DynamicMeshRenderObjectProvider(scene);
         },
         Resources::DynamicMeshRenderObjectProvider::getVisibility()},
        {Resources::FaceRenderObjectProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // The flag is written out and does not rely on a default argument, so changing a
             // default in the constructor would not alter what scenes get from here. To change it
             // for scenes, this line is the place.
             return new Resources::FaceRenderObjectProvider(scene, true);
         },
         Resources::FaceRenderObjectProvider::getVisibility()},
        {Resources::WorldRenderObjectProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // A bare true is matched by position only. If the second constructor parameter ever
             // became a number, the bool would convert without an error and quietly mean 1, so a
             // change to that constructor calls for a look at this line.
             return new Resources::WorldRenderObjectProvider(scene, true);
         },
         Resources::WorldRenderObjectProvider::getVisibility()},
        {Resources::LegacyFaceMeshProvider::typeNameString,
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::LegacyFaceMeshProvider(scene); },
         Resources::LegacyFaceMeshProvider::getVisibility()},
        {"Provider.BinFileProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::BinFileProvider(scene); },
         Resources::BinFileProvider::getVisibility()},
        {"Provider.DeviceDependentBinFileProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // This name and Provider.BinFileProvider are separate rows with separate classes, and
             // both creators pass just the scene. The device is not consulted at this point;
             // whatever depends on it has to be decided by the provider itself.
             return new Resources::DeviceDependentBinFileProvider(scene);
         },
         Resources::DeviceDependentBinFileProvider::getVisibility()},
        {"Provider.FileBasedMarkerProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::FileBasedMarkerProvider(scene); },
         Resources::FileBasedMarkerProvider::getVisibility()},
        {"Provider.QuorcodeMarkerProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::QuorcodeMarkerProvider(scene); },
         Resources::QuorcodeMarkerProvider::getVisibility()},
        {"Provider.FileAudioTrackProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::FileAudioTrackProvider(scene); },
         Resources::FileAudioTrackProvider::getVisibility()},
        {"Provider.AudioEffectProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // The effect object is made inside the creator, so each provider starts with one of
             // its own. Making it once outside and capturing it would have all providers share a
             // single effect, and a change through one would show in the others. The provider
             // receives it as a shared pointer, and since the creator keeps no copy, the effect
             // lives for as long as the provider or someone it was handed to holds on to it.
             return new Resources::AudioEffectProvider(scene, std::make_shared<Primitives::AudioEffect>());
         },
         Resources::AudioEffectProvider::getVisibility()},
        {"Provider.EmojiTextureProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::EmojiTextureProvider(scene); },
         Resources::EmojiTextureProvider::getVisibility()},
        {"Provider.ImagePickerTextureProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // The creator has no error handling. If memory runs out or the constructor throws,
             // the exception passes on to the code that ran the creator, and the language frees
             // the storage already taken. An ordinary new does not report failure by returning
             // null, so a pointer that does come back refers to a finished object.
             return new Resources::ImagePickerTextureProvider(scene);
         },
         Resources::ImagePickerTextureProvider::getVisibility()},
        {"Provider.FaceImagePickerTextureProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // Visibility is asked of this class by its full name, not of
             // ImagePickerTextureProvider above. The functions are static, so if one class derived
             // from the other without declaring its own getVisibility(), the call would still
             // compile and give the base's answer. A new provider derived from a listed one needs
             // its own declaration if its visibility is to differ.
             return new Resources::FaceImagePickerTextureProvider(scene);
         },
         Resources::FaceImagePickerTextureProvider::getVisibility()},
        {"Provider.FaceTextureProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::FaceTextureProvider(scene, true); },
         Resources::FaceTextureProvider::getVisibility()},
        {"Provider.RenderTargetProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* { return new Resources::RenderTargetProvider(scene); },
         Resources::RenderTargetProvider::getVisibility()},
        {"Provider.DepthStencilRenderTargetProvider",
         [](Scene* scene, const BV::uid&) -> ISerializable* {
             // Creates the provider object only; a size or format for the target is not passed and
             // must be set afterwards. Colour targets are a separate type with the row just above,
             // so a scene that wants both has to name both. New provider rows can follow the same
             // form: scene passed on, id left unnamed, and a trailing comma, which the list allows
             // after its last row.
             return new Resources::DepthStencilRenderTargetProvider(scene);
         },
         Resources::DepthStencilRenderTargetProvider::getVisibility()},
    };
}

}  // namespace BV::Diorel
