#include "Src/Diorel/BuiltIns/BuiltInTables.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"

#include <algorithm>
#include <exception>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptComponent.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/HeldSceneSystem.h"
#include "Src/Diorel/SceneEvents/FaceEvents.h"
#include "Src/Diorel/SceneEvents/GestureEvents.h"
#include "Src/Diorel/SceneEvents/TouchEvents.h"
#include "Src/Diorel/SceneEvents/WorldTrackingEvents.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/AnimatedTextureFileProvider.h"
#include "Src/Diorel/Resources/ExternalStreamTextureProvider.h"
#include "Src/Diorel/Resources/BaseNeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Resources/NeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Resources/NeuralQuorEffectTextureProvider.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/Resources/MaskTextureProvider.h"
#include "Src/Diorel/Resources/MattingTextureProvider.h"
#include "Src/Diorel/Resources/PlatformSegmentationTextureProvider.h"
#include "Src/Diorel/Resources/AvatoonTextureProvider.h"
#include "Src/Diorel/Resources/ProceduralTextureProvider.h"
#include "Src/Diorel/Resources/ScreenTextureProvider.h"
#include "Src/Diorel/Resources/VideoTextureProvider.h"
#include "Src/Diorel/SceneEvents/NonTrackingEvents/FrameEvents.h"
#include "Src/Diorel/SceneEvents/NonTrackingEvents/HostEvents.h"
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptSystem.h"
#include "Src/Diorel/Infrastructure/ExternalEventSystem.h"
#include "Src/Diorel/Infrastructure/AvatoonSystem.h"
#include "Src/Diorel/Infrastructure/FriendSystem.h"
#include "Src/Diorel/Infrastructure/QuorpablesSystem.h"
#include "Src/Diorel/ScriptObjects/QuorpablesSession.h"
#include "Src/Diorel/Infrastructure/TextInputSystem.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Components/Tracking/DeviceLocationTrackingComponent.h"
#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Components/Capture/Reconstruction.h"
#include "Src/Diorel/Components/Tracking/Surface.h"
#include "Src/Diorel/Components/Tracking/MarkerTrackingComponent.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Infrastructure/LocationSystem.h"
#include "Src/Diorel/Components/Tracking/TrackedPointComponent.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/Infrastructure/TouchSystem.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Components/Interaction/PrefabInstantiator/PrefabInstantiator.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Resources/ParticlesSystem.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/SerializationSystem.h"
#include "Src/Diorel/Scripting/CommonBinder.h"
#include "Src/Diorel/Scripting/Math/MathBinder.h"
#include "Src/Diorel/Core/Layer.h"
#include "Src/Diorel/Primitives/BlendState/BlendStateWrapper.h"
#include "Src/Diorel/Core/Alignment.h"
#include "Src/Diorel/Components/Animation/Animation.h"
#include "Src/Diorel/Components/Animation/AnimationMixer.h"
#include "Src/Diorel/Components/Audio/AudioComponent.h"
#include "Src/Diorel/Components/Audio/AudioEffectComponent.h"
#include "Src/Diorel/Components/Audio/StreamPlayerComponent.h"
#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Tracking/SkeletonTracking.h"
#include "Src/Diorel/Components/Tracking/Gyroscope.h"
#include "Src/Diorel/Components/Tracking/JointTracking3D.h"
#include "Src/Diorel/Components/Animation/Skin.h"
#include "Src/Diorel/Primitives/GltfAsset.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Interaction/ManipulateComponent.h"
#include "Src/Diorel/Components/Interaction/LookAtComponent.h"
#include "Src/Diorel/Components/Interaction/PinToMeshComponent.h"
#include "Src/Diorel/Components/Capture/Quor3D.h"
#include "Src/Diorel/Components/FaceVisuals/HairSimulationColliderComponent.h"
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Components/Interaction/Rotator.h"
#include "Src/Diorel/Components/Animation/SplineComponent.h"
#include "Src/Diorel/Components/Interaction/SpriteAligner.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Components/Animation/VertexCache.h"
#include "Src/Diorel/Infrastructure/AudioChainSystem.h"
#include "Src/Diorel/Infrastructure/AudioSystem.h"
#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Components/Animation/AnimationMixerLayer.h"
#include "Src/Diorel/Primitives/AnimationTrackBinder.h"
#include "Src/Diorel/Primitives/AnyWrapper.h"
#include "Src/Diorel/Primitives/AudioEffectAsset.h"
#include "Src/Diorel/Primitives/AudioTrackAsset.h"
#include "Src/Diorel/ScriptObjects/DataStoreWrapper.h"
#include "Src/Diorel/Primitives/DetectedObject.h"
#include "Src/Diorel/Primitives/LocationAsset.h"
#include "Src/Diorel/Primitives/ObjectPrefab.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/Primitives/ParticlesAsset.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/Interaction/ScreenRegionComponent.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Components/EffectVisuals/BillboardVisual.h"
#include "Src/Diorel/Components/Audio/AudioTriggerComponent.h"
#include "Src/Diorel/Components/Visuals/ClearScreen.h"
#include "Src/Diorel/Components/Interaction/ClientInterfaceComponent.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Components/FaceVisuals/FaceMaskVisual.h"
#include "Src/Diorel/Components/Tracking/Head.h"
#include "Src/Diorel/Components/FaceVisuals/RetouchVisual.h"
#include "Src/Diorel/Components/FaceVisuals/FaceInsetVisual.h"
#include "Src/Diorel/Components/FaceVisuals/EyeColorVisual.h"
#include "Src/Diorel/Components/Tracking/Eye.h"
#include "Src/Diorel/Components/FaceVisuals/FaceStretchVisual.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Components/EffectVisuals/DepthSetter.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Components/EffectVisuals/ParticlesVisual.h"
#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Infrastructure/AnalyticsSystem.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/ExperimentSystem.h"
#include "Src/Diorel/Infrastructure/DebugRenderSystem.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Infrastructure/DeviceInfoSystem.h"
#include "Src/Diorel/Infrastructure/EmojiSystem.h"
#include "Src/Diorel/Infrastructure/HintsSystem.h"
#include "Src/Diorel/Infrastructure/DrawingSystem2D.h"
#include "Src/Diorel/Infrastructure/FreezeFrameSystem.h"
#include "Src/Diorel/Infrastructure/HapticFeedbackSystem.h"
#include "Src/Diorel/Infrastructure/LensDataSystem.h"
#include "Src/Diorel/Infrastructure/QuorRecordingSystem.h"
#include "Src/Diorel/Components/Interaction/HintsComponent.h"
#include "Src/Diorel/Components/Capture/VideoRecorder/VideoRecorderComponent.h"
#include "Src/Diorel/Infrastructure/FileSystem.h"
#include "Src/Diorel/Infrastructure/InternalFramesSystem.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Infrastructure/PersistentStorageSystem.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Infrastructure/SegmentationSystem.h"
#include "Src/Diorel/Resources/FacelessTextureProvider.h"
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"
#include "Src/Diorel/Resources/SkinSample.h"
#include "Src/Diorel/Components/Tracking/ObjectDetector.h"
#include "Src/Diorel/Components/Tracking/ObjectTracking.h"
#include "Src/Diorel/Infrastructure/ObjectTrackingSystem.h"
#include "Src/Diorel/Infrastructure/SceneIntelligenceSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/DepthMeshBuilder.h"
#include "Src/Diorel/Primitives/MeshBuilder.h"
#include "Src/Diorel/Primitives/GridMeshBuilder.h"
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
#include "Src/Diorel/Rendering/ProceduralMeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/PassUniformsBuffer.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"
#include "Src/Diorel/Primitives/ResourceManager.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/ScriptScene.h"
#include "Src/Diorel/ScriptObjects/DataStoreWithScene/DataStoreWithScene.h"
#include "Src/Diorel/ScriptObjects/DateTimeDiorel.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Infrastructure/UserContextSystem.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel {

// The tables name the classes of that folder throughout.
using namespace Infrastructure;

namespace {
// For systems that need nothing from outside: T must have a default constructor and must itself be
// an ISceneSystem, as the pointer is returned without a wrapper. A class that is not an
// ISceneSystem goes through held instead, and one that wants its Scene goes through ofScene. The
// name is passed in by hand because it can differ from the class, as in
// typed<DebugRenderSystem>("DebugRender").
template <typename T>
SceneSystemEntry typed(std::string_view name) {
    // The lambda leaves its Scene parameter unnamed because it has no use for it, yet must accept
    // it so that every row has the same call shape. The spelled-out return type is needed: without
    // it the lambda would return a shared_ptr to T instead of one to ISceneSystem. Each call makes
    // a new object, so two scenes built from the same table do not share a system through it.
    return {name, [](Scene&) -> std::shared_ptr<ISceneSystem> { return std::make_shared<T>(); }};
}
// Records of their own class that the scene only holds and finds (HeldSceneSystem.h).
template <typename T>
SceneSystemEntry held(std::string_view name) {
    // The name is needed twice, once as the entry's key and once inside the wrapper when the
    // lambda runs later, hence the capture. Capturing a string_view copies only a pointer and a
    // length, not the characters, so the text must outlive the table. The callers here pass string
    // literals, which last for the whole program; a name from a temporary std::string would dangle
    // by the time the scene is built.
    return {name, [name](Scene&) -> std::shared_ptr<ISceneSystem> {
                // Two objects are made: the record of type T first, then the HeldSceneSystem that
                // receives shared ownership of it and stands in the scene as the system. T
                // therefore needs a default constructor but does not have to derive from
                // ISceneSystem.
                return std::make_shared<HeldSceneSystem<T>>(name, std::make_shared<T>());
            }};
}
// Systems that keep their scene (which makes, holds and outlives them).
template <typename T>
SceneSystemEntry ofScene(std::string_view name) {
    // The scene goes in as a bare pointer, so the system neither owns it nor keeps it alive; a
    // shared pointer back to the scene would form a cycle, because the scene holds the system. At
    // this point the scene is still going through its table, so a constructor of T cannot count on
    // systems from later rows. T must be an ISceneSystem constructible from a Scene pointer.
    return {name, [](Scene& scene) -> std::shared_ptr<ISceneSystem> { return std::make_shared<T>(&scene); }};
}
// Records that reach the host through the lens's context, which the scene holds for its life.
template <typename T>
SceneSystemEntry ofLens(std::string_view name) {
    // Both things the factory needs are settled at different times: the name when the table is
    // filled, the scene when the entry is called. That is why the name is captured and the scene
    // is a parameter.
    return {name, [name](Scene& scene) -> std::shared_ptr<ISceneSystem> {
                // The call to get() takes the bare pointer out of the lens context, so the record
                // does not share ownership and relies on the scene holding the context for longer
                // than the record. An empty context reaches the constructor of T as a null
                // pointer, since there is no fallback value here as there is in lensFileSystem and
                // hintsSystem. As with held, T itself is wrapped and need not be a scene system.
                return std::make_shared<HeldSceneSystem<T>>(
                    name, std::make_shared<T>(servicesOf(scene).getLensContext().get()));
            }};
}
// The asset registry: once the store is flushed at the scene's turn-off, the host callbacks
// still waiting are dropped.
class HeldAssetSystem final : public HeldSceneSystem<AssetSystem> {
public:
    using HeldSceneSystem::HeldSceneSystem;
    // Calls cleanCallbacks through the IAssetSystem interface instead of the concrete class. There
    // is no null check on get(), which rests on assetSystem() being the place where this wrapper
    // is made, always around a freshly made record. The callbacks are dropped, not run, so
    // whatever they were waiting for is not reported to them by this step.
    void sceneTurnedOff() override { static_cast<IAssetSystem*>(get())->cleanCallbacks(); }
    // Tells the scene at which stage of its turn-off the hook above belongs. The order matters:
    // cleaning the callbacks ahead of the store's flush would drop callbacks that the flush may
    // still have to serve. Move this stage only together with that of the store.
    int sceneTurnedOffStage() const override { return TURN_OFF_ASSETS; }
};
// Has its own function because held fits on neither count: AssetSystem is constructed from the
// scene, and its wrapper must be HeldAssetSystem. With a plain HeldSceneSystem<AssetSystem> the
// row would still compile and build, but the override that cleans the callbacks at turn-off would
// be gone.
SceneSystemEntry assetSystem() {
    // This lambda captures nothing, as the name is written out again as a literal in its body. The
    // two spellings have to stay equal, otherwise the table and the wrapper would know the same
    // system by different names.
    return {"AssetSystem", [](Scene& scene) -> std::shared_ptr<ISceneSystem> {
                // The record takes a bare pointer to the scene, under the same lifetime rule as
                // the systems made by ofScene, while the wrapper shares ownership of the record.
                // HeldAssetSystem accepts the name and the record through the constructors it
                // inherits from its base, so a change to the base constructor shows up here.
                return std::make_shared<HeldAssetSystem>("AssetSystem", std::make_shared<AssetSystem>(&scene));
            }};
}
// The lens's file table over its lens folder.
SceneSystemEntry lensFileSystem() {
    // Not made with ofLens, because the file table wants one string out of the lens context and
    // not the context itself. The name is again given twice, for the entry and for the wrapper,
    // and both must agree.
    return {"FileSystem", [](Scene& scene) -> std::shared_ptr<ISceneSystem> {
                // Binding to a const reference works whether the getter returns a reference or a
                // value: in the second case the temporary lives on until the lambda ends. It also
                // avoids copying the smart pointer just to read one field.
                const auto& lens = servicesOf(scene).getLensContext();
                // Without a lens context the path falls back to a default-constructed string, so
                // the row still yields a system and the scene's list has no gap. The path is read
                // once, when the entry runs; a lens context set afterwards does not reach this
                // record by this route. Both arms of the condition must have a common type, which
                // is why the fallback is written as std::string() and not as a null pointer.
                return std::make_shared<HeldSceneSystem<FileSystem>>(
                    "FileSystem", std::make_shared<FileSystem>(lens ? lens->lensRootPath : std::string()));
            }};
}
// The lens's hints, shown under its identifier.
SceneSystemEntry hintsSystem() {
    // Same shape as lensFileSystem, but reading the lens's identifier in place of its root folder.
    // HintsSystem is not given the scene here, so whatever it needs to know about its lens at
    // construction has to come in through that one string.
    return {"HintsSystem", [](Scene& scene) -> std::shared_ptr<ISceneSystem> {
                // The context is fetched inside the lambda and not when the table is filled,
                // because the table is shared by the whole process while the lens belongs to one
                // scene.
                const auto& lens = servicesOf(scene).getLensContext();
                // The test on lens guards the member access that follows it: with a context the
                // hints get its lensId, without one a default-constructed string. The record is
                // then wrapped, since the scene is to hold it under its name like the other held
                // records.
                return std::make_shared<HeldSceneSystem<HintsSystem>>(
                    "HintsSystem", std::make_shared<HintsSystem>(lens ? lens->lensId : std::string()));
            }};
}
// The lens's link to the host's interface, under the lens's id.
SceneSystemEntry clientInterfaceSystem() {
    // Combines two of the patterns above: the system keeps its scene, as with ofScene, and also
    // takes a value from the lens, so neither template covers it alone.
    return {"ClientInterfaceSystem", [](Scene& scene) -> std::shared_ptr<ISceneSystem> {
                // Fetched for each scene that runs the entry, so two scenes with different lenses
                // each get their own id from the same row.
                const auto& lens = servicesOf(scene).getLensContext();
                // No HeldSceneSystem wraps the result, unlike the file and hints rows, so
                // ClientInterfaceSystem must be an ISceneSystem in its own right and receives the
                // scene's calls directly. Its first argument is a non-owning pointer to the scene
                // that builds it. The id again has a fallback, which lets a scene without a lens
                // context build this row too.
                return std::make_shared<ClientInterfaceSystem>(&scene, lens ? lens->lensId : std::string());
            }};
}
// Until the library that holds the system plugs it in.
SceneSystemEntry standIn(std::string_view name, std::string_view library) {
    // Captures both texts by value as string_views, so the literals behind them must outlive the
    // table, as in held. The library text is not used for any lookup here; it is only handed on to
    // the placeholder.
    return {name, [name, library](Scene&) -> std::shared_ptr<ISceneSystem> {
                // The placeholder carries the name of the system it stands for and the name of the
                // library that supplies the real one. For example the third row makes a
                // StandInSystem with "BulletPhysicsResolver" and "vistrel_physics". The row thus
                // keeps its position in the build order, between EventManager and
                // TouchDataProvider, even when that library is not linked in.
                return std::make_shared<StandInSystem>(name, library);
            }};
}
}  // namespace

// Returns the same table on every call, by const reference, so callers can read or copy it but
// cannot add or swap rows through it. A new system needs a row here with the helper that matches
// its constructor: typed or held for none, ofScene for the scene, ofLens for the lens context, or
// a function of its own for anything else. Choose the place with care, because a system can only
// find those that were built before it.
const std::vector<SceneSystemEntry>& sceneSystemTable() {
    // A function-local static is filled on the first call, and the language makes that first fill
    // happen once even if several threads arrive together. It also avoids depending on the order
    // in which globals of different source files are initialised. Filling it runs only the
    // helpers, which return entries; no system is constructed yet. The vector copies its rows out
    // of the initialiser list, so the callables in them must be copyable, which lambdas that
    // capture string_views are.
    static const std::vector<SceneSystemEntry> TABLE{
        typed<DebugRenderSystem>("DebugRender"),
        ofScene<Events::EventManager>("EventManager"),
        standIn("BulletPhysicsResolver", "vistrel_physics"),
        ofScene<Input::TouchDataProvider>("TouchDataProvider"),
        assetSystem(),
        ofScene<PersistentStorageSystem>("PersistentStorageSystem"),
        ofScene<ScriptScene>("ScriptScene"),
        ofScene<TrackingSystem>("TrackingSystem"),
        ofScene<AnalyticsSystem>("AnalyticsSystem"),
        standIn("UserInfoSystem", "vistrel_data_components"),
        ofScene<LensDataSystem>("LensDataSystem"),
        lensFileSystem(),
        ofScene<LocalizationSystem>("LocalizationSystem"),
        ofScene<AudioChainSystem>("AudioChainSystem"),
        ofScene<DeviceInfoSystem>("DeviceInfoSystem"),
        typed<Resources::ResourceManager>("ResourceManager"),
        ofScene<Events::ScriptSystem>("ScriptSystem"),
        typed<ParticlesSystem>("ParticlesSystem"),
        ofScene<QuorpablesSystem>("QuorpablesSystem"),
        ofScene<QuorRecordingSystem>("QuorRecordingSystem"),
        ofScene<UriSystem>("UriSystem"),
        ofScene<SceneIntelligenceSystem>("SceneIntelligenceSystem"),
        standIn("MultiplayerSystem", "vistrel_multiplayer"),
        ofScene<HapticFeedbackSystem>("HapticFeedbackSystem"),
        ofScene<FriendSystem>("FriendSystem"),
        ofScene<AvatoonSystem>("AvatoonSystem"),
        held<ExperimentSystem>("ExperimentSystem"),
        ofScene<DrawingSystem2D>("DrawingSystem2D"),
        ofScene<SegmentationSystem>("SegmentationSystem"),
        ofScene<ObjectTrackingSystem>("ObjectTrackingSystem"),
        held<EmojiSystem>("EmojiSystem"),
        ofScene<TextInputSystem>("TextInputSystem"),
        ofScene<FreezeFrameSystem>("FreezeFrameSystem"),
        held<InternalFramesSystem>("InternalFramesSystem"),
        standIn("GlyphLoader", "vistrel_diorel_text"),
        ofScene<UserContextSystem>("UserContextSystem"),
        ofScene<LocationSystem>("LocationSystem"),
        standIn("WeatherSystem", "vistrel_data_components"),
        ofLens<AudioSystemDeprecated>("AudioSystemDeprecated"),
        ofLens<AudioSystem>("AudioSystem"),
        hintsSystem(),
        typed<TouchSystem>("TouchSystem"),
        clientInterfaceSystem(),
        held<ExternalEventSystem>("ExternalEventSystem"),
    };
    // The reference stays good until static objects are destroyed at program exit, so callers may
    // keep it instead of calling again. Pointers to rows stay valid as well, because the vector is
    // const and never grows.
    return TABLE;
}

namespace {
// Classes that their family's binder binds together with the first entry of the family.
void boundWithItsFamily(Scripting::Binder&) {}

// Passes the binder straight on, giving the first row of the binding table a function of the same
// form as its neighbours. The common functions are bound before any class, as the table's order
// promises, so this row must stay at the top.
void bindCommonFunctions(Scripting::Binder& binder) { Scripting::CommonBinder::bindScript(binder); }

// The audio enumerations scripts use before the audio subsystem is built.
void bindAudioEnumerations(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    // Scopes behave as a stack: endScope takes no name, so each call closes the scope opened last,
    // and every beginScope here needs its partner. The depth goes 1 for Audio, 2 for
    // DistanceCurveType, back to 1, 2 again for PanType, back to 1, and finally 0. One missing end
    // would leave whatever is bound next nested inside Audio.
    binder.beginScope("Audio", INTERNAL);
    // Opened while Audio is still open, which is what nests the enumeration inside it. The same
    // INTERNAL level is given to the scopes and to each value, so changing the visibility of the
    // enumeration means changing all of its calls.
    binder.beginScope("DistanceCurveType", INTERNAL);
    // The numbers are written out and not taken from a C++ enumeration, so the compiler does not
    // notice if they drift from the values the audio code uses. They run from 0 to 3 here. Scripts
    // may store or compare them, so add new names at the end with a new number instead of
    // renumbering.
    binder.addEnumValue("Linear", 0, INTERNAL);
    // As an example of the result, Inverse is registered inside Audio, then DistanceCurveType,
    // with the value 1.
    binder.addEnumValue("Inverse", 1, INTERNAL);
    binder.addEnumValue("Logarithm", 2, INTERNAL);
    // A name of its own with its own value 3; it is not formed by combining the flags of Inverse
    // and Logarithm, since these values are consecutive numbers and not bits.
    binder.addEnumValue("InverseLogarithm", 3, INTERNAL);
    // Closes DistanceCurveType only. Audio stays open, so the next enumeration becomes its sibling
    // and not its child.
    binder.endScope();
    // Without the endScope just before it, PanType would end up inside DistanceCurveType.
    binder.beginScope("PanType", INTERNAL);
    // Numbering starts again at 0, since values need to be distinct only within one enumeration:
    // Balance and Linear share the value 0 without clashing because they sit in different scopes.
    binder.addEnumValue("Balance", 0, INTERNAL);
    binder.addEnumValue("PowerConst", 1, INTERNAL);
    // Ends PanType and returns to depth 1, still inside Audio.
    binder.endScope();
    // Ends Audio itself, leaving the binder at the depth it had on entry. The rows that follow
    // rely on this, because they are all given the same binder type and expect to start from where
    // the previous one left off.
    binder.endScope();
}
}  // namespace

// Each row holds one of three things, and they are not interchangeable. A real function binds the
// class. Null says that another library has to supply the function. The empty boundWithItsFamily
// says that the class is already taken care of by another row, so nobody needs to plug it. Using
// null for a class of the last kind would make it look as if a library were missing. As with the
// systems, the table is shared and read-only.
const std::vector<ScriptBindingEntry>& scriptBindingTable() {
    // Order cannot be judged from names: BaseNeuralFaceEffectTextureProvider comes after
    // NeuralFaceEffectTextureProvider, so do not sort or regroup rows. Event families are
    // interleaved too; TouchStartEvent runs bindTouchEvents and TouchMoveEvent below it is empty,
    // but other empty rows lie far from their binder. IEventParameters runs
    // SceneEvent::bindScript, which is why the SceneEvent row is empty. Take care when adding a
    // class: if it lacks its own bindScript but inherits one, the row still compiles and silently
    // names the base's function.
    static const std::vector<ScriptBindingEntry> TABLE{
        {"Scripting::CommonBinder", &bindCommonFunctions},
        {"BV::CommonBinder::MathBinder", &CommonBinder::MathBinder::bindScript},
        {"Serialization::SerializableWithUID", &Serialization::SerializableWithUID::bindScript},
        {"Serialization::SerializationSystem", &Serialization::SerializationSystem::bindScript},
        {"SceneObject", &SceneObject::bindScript},
        {"ScriptScene", &bindScriptScene},
        {"Input::TouchDataProvider", &Input::TouchDataProvider::bindScript},
        {"Component", &Component::bindScript},
        {"Transform", &Transform::bindScript},
        {"BasicTransform", &BasicTransform::bindScript},
        {"Infrastructure::AnalyticsSystem", &AnalyticsSystem::bindScript},
        {"Infrastructure::AssetSystem", &AssetSystem::bindScript},
        {"Infrastructure::PersistentStorageSystem", &PersistentStorageSystem::bindScript},
        {"Infrastructure::QuorRecordingSystem", &QuorRecordingSystem::bindScript},
        {"Infrastructure::UserInfoSystem", nullptr},  // plugged by Src/Diorel/Components/Data
        {"Infrastructure::DeviceInfoSystem", &DeviceInfoSystem::bindScript},
        {"Infrastructure::ClientInterfaceSystem", &ClientInterfaceSystem::bindScript},
        {"Infrastructure::LocalizationSystem", &LocalizationSystem::bindScript},
        {"Infrastructure::QuorpablesSystem", &QuorpablesSystem::bindScript},
        {"Infrastructure::LensDataSystem", &LensDataSystem::bindScript},
        {"Infrastructure::UriSystem", &UriSystem::bindScript},
        {"Infrastructure::SceneIntelligenceSystem", &SceneIntelligenceSystem::bindScript},
        {"Infrastructure::MultiplayerSystem", nullptr},  // plugged by Src/Diorel/Features/Multiplayer
        {"Infrastructure::HapticFeedbackSystem", &HapticFeedbackSystem::bindScript},
        {"Infrastructure::FriendSystem", &FriendSystem::bindScript},
        {"Infrastructure::AvatoonSystem", &AvatoonSystem::bindScript},
        {"Infrastructure::ExperimentSystem", &ExperimentSystem::bindScript},
        {"Infrastructure::DrawingSystem2D", &DrawingSystem2D::bindScript},
        {"Infrastructure::ObjectTrackingSystem", &ObjectTrackingSystem::bindScript},
        {"Infrastructure::TextInputSystem", &TextInputSystem::bindScript},
        {"Infrastructure::FreezeFrameSystem", &FreezeFrameSystem::bindScript},
        {"Infrastructure::GlyphLoader", nullptr},        // plugged by Src/Diorel/Text
        {"Infrastructure::UserContextSystem", nullptr},  // plugged by Src/Diorel/Components/Data
        {"Infrastructure::CoreVersionChecks", &CoreVersionChecks::bindScript},
        {"Infrastructure::VelmoUser", &Infrastructure::VelmoUser::bindScript},
        {"Infrastructure::UserLocationInfo", &UserLocationInfo::bindScript},
        {"Infrastructure::LocationSystem", &LocationSystem::bindScript},
        {"Infrastructure::WeatherSystem", nullptr},  // plugged by Src/Diorel/Components/Data
        {"Components::HairSimulationColliderComponent", &Components::HairSimulationColliderComponent::bindScript},
        {"Components::Head", &Components::Head::bindScript},
        {"Components::BlendShapes", &Components::BlendShapes::bindScript},
        {"Components::VertexCache", &Components::VertexCache::bindScript},
        {"Components::Rotator", &Components::Rotator::bindScript},
        {"Components::Camera", &Components::Camera::bindScript},
        {"Components::LightSource", &Components::LightSource::bindScript},
        {"Components::AnimationMixer", &Components::AnimationMixer::bindScript},
        {"Components::Skin", &Components::Skin::bindScript},
        {"Components::PrefabInstantiator", &Components::PrefabInstantiator::bindScript},
        {"TrackedPlane", &TrackedPlane::bindScript},
        {"TrackedMesh", &TrackedMesh::bindScript},
        {"Components::TrackedPointComponent", &Components::TrackedPointComponent::bindScript},
        {"Components::AudioEffectComponent", &Components::AudioEffectComponent::bindScript},
        {"Components::AudioTriggerComponent", &Components::AudioTriggerComponent::bindScript},
        {"Components::Eye", &Components::Eye::bindScript},
        {"Components::ScriptComponent", &Components::ScriptComponent::bindScript},
        {"Components::Surface", &Components::Surface::bindScript},
        {"Components::DeviceTracking", &Components::DeviceTracking::bindScript},
        {"Components::DeviceTracking::RotationOptions", &Components::DeviceTracking::RotationOptions::bindScript},
        {"Components::DeviceTracking::SurfaceOptions", &Components::DeviceTracking::SurfaceOptions::bindScript},
        {"Components::DeviceTracking::WorldOptions", &Components::DeviceTracking::WorldOptions::bindScript},
        {"Components::DeviceTracking::PointCloud", &Components::DeviceTracking::PointCloud::bindScript},
        {"Components::DeviceTracking::WorldTrackingCapabilities",
         &Components::DeviceTracking::WorldTrackingCapabilities::bindScript},
        {"Components::SkeletonTracking", &Components::SkeletonTracking::bindScript},
        {"Components::JointTracking3D", &Components::JointTracking3D::bindScript},
        {"Audio", &bindAudioEnumerations},
        {"Components::AudioComponent", &Components::AudioComponent::bindScript},
        {"Components::HintsComponent", &Components::HintsComponent::bindScript},
        {"Components::ClientInterfaceComponent", &Components::ClientInterfaceComponent::bindScript},
        {"Components::TouchComponent", &Components::TouchComponent::bindScript},
        {"Components::DataComponent", nullptr},  // plugged by Src/Diorel/Components/Data
        {"Components::ManipulateComponent", &Components::ManipulateComponent::bindScript},
        {"Components::ManipulateFrameIntersectResult", &Components::ManipulateFrameIntersectResult::bindScript},
        {"Components::Animation", &Components::Animation::bindScript},
        {"Components::ObjectDetector", &Components::ObjectDetector::bindScript},
        {"Components::ObjectTracking", &Components::ObjectTracking::bindScript},
        {"Features::NN::Components::RectangleSetter", nullptr},  // plugged by Src/Diorel/Features/NN
        {"Components::LookAtComponent", &Components::LookAtComponent::bindScript},
        {"Components::VideoRecorderComponent", &Components::VideoRecorderComponent::bindScript},
        {"Components::PinToMeshComponent", &Components::PinToMeshComponent::bindScript},
        {"Components::Reconstruction", &Components::Reconstruction::bindScript},
        {"Components::Quor3D", &Components::Quor3D::bindScript},
        {"Components::DataStoreComponent", nullptr},  // plugged by Src/Diorel/Components/Data
        {"Components::StreamPlayerComponent", &Components::StreamPlayerComponent::bindScript},
        {"Components::AudioListenerComponent", &Components::AudioListenerComponent::bindScript},
        {"Components::SplineComponent", &Components::SplineComponent::bindScript},
        {"Components::RestrictionComponent", &Components::RestrictionComponent::bindScript},
        {"Components::Gyroscope", &Components::Gyroscope::bindScript},
        {"Components::DeviceLocationTrackingComponent", &Components::DeviceLocationTrackingComponent::bindScript},
        {"Components::MarkerTrackingComponent", &Components::MarkerTrackingComponent::bindScript},
        {"Components::SpriteAligner", &Components::SpriteAligner::bindScript},
        {"Components::ScreenTransform", &Components::ScreenTransform::bindScript},
        {"Features::Ombrels::FaceSegmentationPostprocessor", nullptr},  // plugged by Src/Diorel/Features/Ombrels
        {"Features::Ombrels::FaceNeutralityDataSender", nullptr},       // plugged by Src/Diorel/Features/Ombrels
        {"Components::Visual", &Components::Visual::bindScript},
        {"Components::BaseMeshVisual", &Components::BaseMeshVisual::bindScript},
        {"Components::MaterialMeshVisual", &Components::MaterialMeshVisual::bindScript},
        {"Components::RenderMeshVisual", &Components::RenderMeshVisual::bindScript},
        {"Components::EyeColorVisual", &Components::EyeColorVisual::bindScript},
        {"Components::FaceMaskVisual", &Components::FaceMaskVisual::bindScript},
        {"Components::SpriteVisual", &Components::SpriteVisual::bindScript},
        {"Components::Label", nullptr},  // plugged by Src/Diorel/Text
        {"Components::Text", nullptr},   // plugged by Src/Diorel/Text
        {"Components::FaceStretchVisual", &Components::FaceStretchVisual::bindScript},
        {"Components::LiquifyVisual", &Components::LiquifyVisual::bindScript},
        {"Components::PostEffectVisual", &Components::PostEffectVisual::bindScript},
        {"Components::ClearScreen", &Components::ClearScreen::bindScript},
        {"Components::RetouchVisual", &Components::RetouchVisual::bindScript},
        {"Components::BillboardVisual", &Components::BillboardVisual::bindScript},
        {"Components::ParticlesVisual", &Components::ParticlesVisual::bindScript},
        {"Components::ScreenRegionComponent", &Components::ScreenRegionComponent::bindScript},
        {"Components::Image", &Components::Image::bindScript},
        {"Components::FaceInsetVisual", &Components::FaceInsetVisual::bindScript},
        {"Components::DepthSetter", &Components::DepthSetter::bindScript},
        {"Components::Inpainting", &Components::Inpainting::bindScript},
        {"Components::HairVisual", &Components::HairVisual::bindScript},
        {"Features::NN::Components::MLComponent", nullptr},  // plugged by Src/Diorel/Features/NN
        {"Events::IEventParameters", &Events::SceneEvent::bindScript},
        {"Events::SceneEvent", &boundWithItsFamily},
        {"Events::FaceTrackingEvent", &Events::bindFaceEvents},
        {"Events::SceneObjectEvent", &Events::SceneObjectEvent::bindScript},
        {"Events::UpdateEvent", &Events::bindFrameEvents},
        {"Events::LateUpdateEvent", &boundWithItsFamily},
        {"Events::DelayedCallbackEvent", &boundWithItsFamily},
        {"Events::FaceFoundEvent", &boundWithItsFamily},
        {"Events::FaceLostEvent", &boundWithItsFamily},
        {"Events::TurnOnEvent", &boundWithItsFamily},
        {"Events::TurnOffEvent", &boundWithItsFamily},
        {"Events::MouthOpenedEvent", &boundWithItsFamily},
        {"Events::MouthClosedEvent", &boundWithItsFamily},
        {"Events::BrowsRaisedEvent", &boundWithItsFamily},
        {"Events::BrowsLoweredEvent", &boundWithItsFamily},
        {"Events::BrowsReturnedToNormalEvent", &boundWithItsFamily},
        {"Events::EmotionChangedEvent", &boundWithItsFamily},
        {"Events::ObjectTrackingEvent", &Events::bindWorldTrackingEvents},
        {"Events::ObjectTrackingStartEvent", &boundWithItsFamily},
        {"Events::ObjectTrackingEndEvent", &boundWithItsFamily},
        {"Events::CameraFrontEvent", &boundWithItsFamily},
        {"Events::CameraBackEvent", &boundWithItsFamily},
        {"Events::TouchStartEvent", &Events::bindTouchEvents},
        {"Events::TouchMoveEvent", &boundWithItsFamily},
        {"Events::TouchEndEvent", &boundWithItsFamily},
        {"Events::TapEvent", &boundWithItsFamily},
        {"Events::WorldTrackingResetEvent", &boundWithItsFamily},
        {"Events::WorldTrackingModeChangedEvent", &boundWithItsFamily},
        {"Events::ManipulateStartEvent", &Events::bindGestureEvents},
        {"Events::ManipulateEndEvent", &boundWithItsFamily},
        {"Events::LongPressStartEvent", &boundWithItsFamily},
        {"Events::LongPressEndEvent", &boundWithItsFamily},
        {"Events::KissStartedEvent", &boundWithItsFamily},
        {"Events::SmileStartedEvent", &boundWithItsFamily},
        {"Events::KissFinishedEvent", &boundWithItsFamily},
        {"Events::SmileFinishedEvent", &boundWithItsFamily},
        {"Events::QuorRecordStartEvent", &Events::bindHostEvents},
        {"Events::QuorRecordStopEvent", &boundWithItsFamily},
        {"Events::QuorImageCaptureEvent", &boundWithItsFamily},
        {"Events::QuorpablesSessionReadyEvent", &boundWithItsFamily},
        {"Events::QuorpablesSessionInitFailedEvent", &boundWithItsFamily},
        {"Events::ExternalEvent", &boundWithItsFamily},
        {"Events::ComponentEvent", &Events::ComponentEvent::bindScript},
        {"Events::ComponentEnabledEvent", &boundWithItsFamily},
        {"Events::ComponentDisabledEvent", &boundWithItsFamily},
        {"Events::OnTimeStartEvent", &boundWithItsFamily},
        {"Events::ClientInterfaceActionTakenEvent", &boundWithItsFamily},
        {"Events::QuorcodeFoundEvent", &boundWithItsFamily},
        {"Events::WorldTrackingPlanesAddedEvent", &boundWithItsFamily},
        {"Events::WorldTrackingPlanesRemovedEvent", &boundWithItsFamily},
        {"Events::WorldTrackingPlanesUpdatedEvent", &boundWithItsFamily},
        {"Events::WorldTrackingMeshesAddedEvent", &boundWithItsFamily},
        {"Events::WorldTrackingMeshesRemovedEvent", &boundWithItsFamily},
        {"Events::WorldTrackingMeshesUpdatedEvent", &boundWithItsFamily},
        {"Events::PanGestureStartEvent", &boundWithItsFamily},
        {"Events::PanGestureMoveEvent", &boundWithItsFamily},
        {"Events::PanGestureEndEvent", &boundWithItsFamily},
        {"Events::ClientInterfacePlayButtonTriggerEvent", &boundWithItsFamily},
        {"Primitives::Asset", &Primitives::Asset::bindScript},
        {"Primitives::Texture", &Primitives::Texture::bindScript},
        {"Primitives::Material", &Primitives::Material::bindScript},
        {"Primitives::BlendStateWrapper", &Primitives::BlendStateWrapper::bindScript},
        {"Primitives::Pass", &Primitives::Pass::bindScript},
        {"Primitives::AudioTrackAsset", &Primitives::AudioTrackAsset::bindScript},
        {"Primitives::Prefab", &Primitives::Prefab::bindScript},
        {"Primitives::RenderMesh", &Primitives::RenderMesh::bindScript},
        {"Primitives::BinAsset", &Primitives::BinAsset::bindScript},
        {"Primitives::MarkerAsset", &Primitives::MarkerAsset::bindScript},
        {"Primitives::LocationAsset", &Primitives::LocationAsset::bindScript},
        {"Primitives::AnimationLayer", &Primitives::AnimationLayer::bindScript},
        {"Primitives::DetectedObject", &Primitives::DetectedObject::bindScript},
        {"Primitives::ParticlesAsset", &Primitives::ParticlesAsset::bindScript},
        {"Primitives::DetectedHandObject", &Primitives::DetectedHandObject::bindScript},
        {"Primitives::MeshBuilder", &Primitives::MeshBuilder::bindScript},
        {"Primitives::GridMeshBuilder", &Primitives::GridMeshBuilder::bindScript},
        {"Primitives::DepthMeshBuilder", &Primitives::DepthMeshBuilder::bindScript},
        {"Primitives::AnimationMixerLayer", &Primitives::AnimationMixerLayer::bindScript},
        {"Primitives::AnyWrapper", &Primitives::AnyWrapper::bindScript},
        {"Primitives::Glyph", nullptr},         // plugged by Src/Diorel/Text
        {"Primitives::OutlineGlyph", nullptr},  // plugged by Src/Diorel/Text
        {"Primitives::BitmapGlyph", nullptr},   // plugged by Src/Diorel/Text
        {"Primitives::Font", nullptr},          // plugged by Src/Diorel/Text
        {"Primitives::HairSimulationColliderAsset", &Primitives::HairSimulationColliderAsset::bindScript},
        {"Primitives::AudioEffectAsset", &Primitives::AudioEffectAsset::bindScript},
        {"Primitives::ExtrudedMeshBuilder", nullptr},  // plugged by Src/Diorel/Text
        {"Primitives::GlyphMeshBuilder", nullptr},     // plugged by Src/Diorel/Text
        {"Primitives::TextureMeshBuilder", nullptr},   // plugged by Src/Diorel/Text
        {"Primitives::ObjectPrefab", &Primitives::ObjectPrefab::bindScript},
        {"Primitives::SegmentationModel", &Primitives::SegmentationModel::bindScript},
        {"Primitives::FacialExpressionModel", &Primitives::FacialExpressionModel::bindScript},
        {"Primitives::SkeletonModel", &Primitives::SkeletonModel::bindScript},
        {"Primitives::ObjectTrackingAsset", &Primitives::ObjectTrackingAsset::bindScript},
        {"Primitives::DataStoreWrapper", &Primitives::DataStoreWrapper::bindScript},
        {"Primitives::DebugRender", &Primitives::DebugRender::bindScript},
        {"Primitives::DepthExtractionModel", &Primitives::DepthExtractionModel::bindScript},
        {"Primitives::GltfAsset", &Primitives::GltfAsset::bindScript},
        {"Features::NN::Primitives::MLAsset", nullptr},  // plugged by Src/Diorel/Features/NN
        {"Resources::IResourceProvider", &Resources::IResourceProvider::bindScript},
        {"Resources::RenderObjectProvider", &Resources::RenderObjectProvider::bindScript},
        {"Resources::LegacyFaceMeshProvider", &Resources::LegacyFaceMeshProvider::bindScript},
        {"Resources::FaceRenderObjectProvider", &Resources::FaceRenderObjectProvider::bindScript},
        {"Resources::TextureProvider", &Resources::TextureProvider::bindScript},
        {"Resources::DepthTextureProvider", &Resources::DepthTextureProvider::bindScript},
        {"Resources::FaceTextureProvider", &Resources::FaceTextureProvider::bindScript},
        {"Resources::AnimatedTextureFileProvider", &Resources::AnimatedTextureFileProvider::bindScript},
        {"Resources::VideoTextureProvider", &Resources::VideoTextureProvider::bindScript},
        {"Resources::ExternalStreamTextureProvider", &Resources::ExternalStreamTextureProvider::bindScript},
        {"Resources::TextProvider", nullptr},  // plugged by Src/Diorel/Text
        {"Resources::FileTextureProvider", &Resources::FileTextureProvider::bindScript},
        {"Resources::ScreenTextureProvider", &Resources::ScreenTextureProvider::bindScript},
        {"Resources::MattingTextureProvider", &Resources::MattingTextureProvider::bindScript},
        {"Resources::NeuralQuorEffectTextureProvider", &Resources::NeuralQuorEffectTextureProvider::bindScript},
        {"Resources::NeuralFaceEffectTextureProvider", &Resources::NeuralFaceEffectTextureProvider::bindScript},
        {"Resources::BaseNeuralFaceEffectTextureProvider", &Resources::BaseNeuralFaceEffectTextureProvider::bindScript},
        {"Resources::ImagePickerTextureProvider", &Resources::ImagePickerTextureProvider::bindScript},
        {"Resources::FaceImagePickerTextureProvider", &Resources::FaceImagePickerTextureProvider::bindScript},
        {"Resources::RenderTargetProvider", &Resources::RenderTargetProvider::bindScript},
        {"Resources::DepthStencilRenderTargetProvider", &Resources::DepthStencilRenderTargetProvider::bindScript},
        {"Resources::OpticalFlowTextureProvider", nullptr},
        {"Resources::AvatoonTextureProvider", &Resources::AvatoonTextureProvider::bindScript},
        {"Resources::SegmentationTextureProvider", &Resources::SegmentationTextureProvider::bindScript},
        {"Resources::EmojiTextureProvider", &Resources::EmojiTextureProvider::bindScript},
        {"Resources::FacelessTextureProvider", &Resources::FacelessTextureProvider::bindScript},
        {"Resources::ProceduralTextureProvider", &Resources::ProceduralTextureProvider::bindScript},
        {"Resources::ProceduralMeshRenderObjectProvider", &Resources::ProceduralMeshRenderObjectProvider::bindScript},
        {"Resources::DynamicMeshRenderObjectProvider", &Resources::DynamicMeshRenderObjectProvider::bindScript},
        {"Resources::BinFileProvider", &Resources::BinFileProvider::bindScript},
        {"Resources::PlatformSegmentationTextureProvider", &Resources::PlatformSegmentationTextureProvider::bindScript},
        // The four plugged by Src/Diorel/Features/NN (NNRegistration.cpp).
        {"Features::NN::Providers::CropTextureProvider", nullptr},
        {"Features::NN::Providers::FaceCropTextureProvider", nullptr},
        {"Features::NN::Providers::RectCropTextureProvider", nullptr},
        {"Features::NN::Providers::ObjectTrackingTextureProvider", nullptr},
        {"Resources::MarkerProvider", &Resources::MarkerProvider::bindScript},
        {"Resources::NaturalFeatureMarkerProvider", &Resources::NaturalFeatureMarkerProvider::bindScript},
        {"Resources::FileBasedMarkerProvider", &Resources::FileBasedMarkerProvider::bindScript},
        {"Resources::LocationMarkerProvider", &Resources::LocationMarkerProvider::bindScript},
        {"Resources::QuorcodeMarkerProvider", &Resources::QuorcodeMarkerProvider::bindScript},
        {"Resources::AudioEffectProvider", &Resources::AudioEffectProvider::bindScript},
        {"Resources::MaskTextureProvider", &Resources::MaskTextureProvider::bindScript},
        {"Resources::WorldRenderObjectProvider", &Resources::WorldRenderObjectProvider::bindScript},
        {"Primitives::AnimationTrackBinder", &Primitives::AnimationTrackBinder::bindScript},
        {"Layer", &Layer::bindScript},
        {"SkinSample", &SkinSample::bindScript},
        {"QuorpablesSession", &QuorpablesSession::bindScript},
        {"GeneralDataStore", &GeneralDataStore::bindScript},
        {"Infrastructure::SceneConfig", &SceneConfig::bindScript},
        {"DateTime", &DateTimeDiorel::bindScript},
        {"Alignment", &Alignment::bindScript},
        {"Rect", &Rect::bindScript},
        {"DataStoreWithScene", &DataStoreWithScene::bindScript},
        {"Primitives::PassUniformsBuffer", &Primitives::PassUniformsBuffer::bindScript},
    };
    // A system listed in the other table need not have its binder here: UserContextSystem is built
    // by an ofScene row, yet its binder is null and comes from a library. When adding or moving
    // such a system, check both tables, since nothing in the code ties the rows of one to the rows
    // of the other. The returned reference has the same lifetime as that of sceneSystemTable.
    return TABLE;
}

}  // namespace BV::Diorel
