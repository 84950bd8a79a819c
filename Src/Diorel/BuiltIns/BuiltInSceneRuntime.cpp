// What the scene core asks of the classes above it (ISceneRuntime.h), answered by the
// classes of this library: the types the systems are found by, touch components, render
// targets, the camera picture, graphics, resource figures, the systems' script globals and the shared GPU
// resources. The systems' own steps in a frame and in turning on and off are theirs
// (ISceneSystem.h).

#include <vector>

#include "Src/Diorel/BuiltIns/BuiltInTables.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Infrastructure/AnalyticsSystem.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/AudioChainSystem.h"
#include "Src/Diorel/Infrastructure/AudioSystem.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/DebugRenderSystem.h"
#include "Src/Diorel/Infrastructure/DeviceInfoSystem.h"
#include "Src/Diorel/Infrastructure/DrawingSystem2D.h"
#include "Src/Diorel/Infrastructure/EmojiSystem.h"
#include "Src/Diorel/Infrastructure/ExternalEventSystem.h"
#include "Src/Diorel/Infrastructure/FileSystem.h"
#include "Src/Diorel/Infrastructure/FreezeFrameSystem.h"
#include "Src/Diorel/Infrastructure/HapticFeedbackSystem.h"
#include "Src/Diorel/Infrastructure/HintsSystem.h"
#include "Src/Diorel/Infrastructure/LocationSystem.h"
#include "Src/Diorel/Infrastructure/SceneIntelligenceSystem.h"
#include "Src/Diorel/Infrastructure/InternalFramesSystem.h"
#include "Src/Diorel/Infrastructure/LensDataSystem.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Resources/ParticlesSystem.h"
#include "Src/Diorel/Infrastructure/PersistentStorageSystem.h"
#include "Src/Diorel/Infrastructure/QuorpablesSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/TextInputSystem.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Infrastructure/UserContextSystem.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Profiling/SceneStatistics.h"
#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Core/FramebufferFetchBlacklist.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Resources/ProceduralTextureProvider.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Primitives/ResourceManager.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/ISceneRuntime.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/ScriptScene.h"

namespace BV::Diorel {

namespace {

// Systems that later systems look up while they are made are found as each is made.
const std::vector<SceneSystemBinding>& systemBindings() {
    namespace I = Infrastructure;
    using B = SceneSystemBinding;
    // The table is built on the first call and the same vector is handed out afterwards, so
    // callers may hold the reference for as long as static objects live. FileSystem has two
    // entries, one under its own type and one that also names Primitives::ILensFiles, so removing
    // either takes away one of its two bindings.
    static const std::vector<SceneSystemBinding> BINDINGS = {
        B::onceMade<I::TrackingSystem>(),
        B::onceMade<I::PersistentStorageSystem>(),
        B::onceMade<I::TextInputSystem>(),
        B::onceMade<I::QuorpablesSystem>(),
        B::heldOnceMade<I::AssetSystem>(),
        B::onceMade<I::ClientInterfaceSystem>(),
        B::onceMade<I::ParticlesSystem>(),
        B::onceMade<I::FreezeFrameSystem>(),
        B::heldOnceMade<I::ExternalEventSystem>(),
        B::onceMade<I::AudioChainSystem>(),
        B::heldOnceMade<I::AudioSystem>(),
        B::heldOnceMade<I::AudioSystemDeprecated>(),
        B::onceMade<I::DebugRenderSystem>(),
        B::onceMade<Resources::ResourceManager>(),
        B::onceMade<I::SceneIntelligenceSystem>(),
        B::onceMade<I::HapticFeedbackSystem>(),
        B::onceMade<I::LocationSystem>(),
        B::heldWhileBeingMade<I::FileSystem>(),
        B::heldWhileBeingMade<I::FileSystem, Primitives::ILensFiles>(),
        B::heldWhileBeingMade<I::InternalFramesSystem>(),
        B::whileBeingMade<I::UriSystem>(),
        B::whileBeingMade<I::LocalizationSystem>(),
        B::whileBeingMade<I::UserContextSystem>(),
        B::whileBeingMade<I::AnalyticsSystem>(),
        B::heldWhileBeingMade<I::HintsSystem>(),
        B::heldWhileBeingMade<I::EmojiSystem>(),
        B::whileBeingMade<I::LensDataSystem>(),
        B::whileBeingMade<I::DeviceInfoSystem>(),
        B::whileBeingMade<I::IDrawingSystem2D, I::DrawingSystem2D>(),
    };
    return BINDINGS;
}

// Holds no data of its own: what a method needs comes in as an argument or from the current
// resources and context, which is how one constant instance can serve every scene.
class BuiltInSceneRuntimeImpl final : public ISceneRuntime {
public:
    // The Diorel:: qualifier is needed. Without it the name would find this member first and the
    // call would recurse without end instead of reaching the function above.
    const std::vector<SceneSystemBinding>& systemBindings() const override { return Diorel::systemBindings(); }

    // Appends to promise and never clears it, so entries the caller already put there stay in
    // front of the new ones.
    void updateTouchComponents(const Scene& scene, Input::TouchDataProvider& touches,
                               std::vector<Input::TouchHandlingEntry>& promise) const override {
        const auto& components = scene.getEntityRegistry()->list<Components::TouchComponent>();
        for (std::size_t i = 0; i < components.size(); ++i) {
            Components::TouchComponent* component = components[i];
            // The touch state is updated before the enabled check, so a disabled component still
            // gets its update but contributes no rectangles.
            component->updateTouchState(touches);
            if (!component->isEffectivelyEnabled())
                continue;
            // Must come before getScreenRects() is read below, so that the entries are made from
            // this pass's rectangles.
            component->updateScreenRects();
            const uint32_t mask = component->calcTouchBlockingExceptionsMask();
            // Turns position and size into two corners: a rectangle at 10, 20 with width 30 and
            // height 40 is stored as 10, 20, 40, 60. A component with several rectangles adds one
            // entry for each, all with the same mask, and one with none adds nothing.
            for (const auto& r : component->getScreenRects())
                promise.push_back({r.x, r.y, r.x + r.width, r.y + r.height, mask});
        }
    }

    bool isRenderTargetTexture(const Primitives::Texture& texture) const override {
        // The answer depends on the type of the provider, not on the texture itself. A texture
        // with a null provider gives false, as the cast of a null pointer is null.
        return std::dynamic_pointer_cast<Resources::RenderTargetProvider>(texture.getProvider()) != nullptr;
    }

    std::shared_ptr<Primitives::Texture> asTexture(
        const std::shared_ptr<Serialization::SerializableWithUID>& object) const override {
        // Gives null both for a null object and for an object of another type. A result that is
        // not null shares ownership with the argument.
        return std::dynamic_pointer_cast<Primitives::Texture>(object);
    }

    std::shared_ptr<Serialization::SerializableWithUID> textureAsObject(
        const std::shared_ptr<Primitives::Texture>& texture) const override {
        // An implicit conversion to the base type, which compiles only where Texture is fully
        // defined. asTexture() takes the result back to the same texture.
        return texture;
    }

    void releaseRenderTargetInputs(Scene& scene) const override {
        // The inputs are gathered here first so that no texture is destroyed by this function
        // while the provider list is being walked. Dropping the last reference runs destructors,
        // and those could reach objects the walk still needs.
        std::vector<std::shared_ptr<Primitives::Texture>> inputs;
        const auto& providers = scene.getEntityRegistry()->list<Resources::RenderTargetProvider>();
        for (std::size_t i = 0; i < providers.size(); ++i)
            if (auto texture = providers[i]->takeInputTexture())
                inputs.push_back(std::move(texture));
        // A texture whose last owner was its provider is destroyed here, and one that is still
        // held elsewhere lives on.
        inputs.clear();
    }

    std::shared_ptr<Resources::CameraTextureProvider> makeCameraTextureProvider(Scene& scene) const override {
        // The provider is given the scene's address and no share in its ownership, so holding the
        // provider does not keep the scene alive.
        return std::make_shared<Resources::CameraTextureProvider>(&scene, true);
    }

    std::shared_ptr<Rendering::IGraphics> makeGraphics(Scene& scene) const override {
        // Resources that are already current take precedence. The context is tried only when there
        // are none, and its shared resources are asked for only once it is known to have a GL
        // resolver.
        Infrastructure::SharedResources* resources = Infrastructure::SharedResources::currentOrNull();
        if (!resources)
            if (DiorelContext* context = DiorelContext::current(); context && context->getGLResolver())
                resources = &context->getGLSharedResources();
        // Current resources without a resolver end in null here, with no second try through the
        // context, so callers must be ready for a null result.
        if (Resolver* resolver = resources ? resources->getResolver() : nullptr)
            return resolver->createPlatformGraphics(&scene);
        return nullptr;
    }

    void measureResources(const Scene& scene, Profiling::SceneStatistics& statistics) const override {
        // Without a resource manager the two memory figures keep the values they came in with.
        // With one they are overwritten by its estimates, narrowed to 32 bits.
        if (const auto& manager = scene.getResourceManager()) {
            statistics.textureMemoryUsage =
                static_cast<std::uint32_t>(manager->estimateMemoryUsage(Common::Resources::ResourceType::Texture));
            statistics.meshMemoryUsage =
                static_cast<std::uint32_t>(manager->estimateMemoryUsage(Common::Resources::ResourceType::RenderObject));
        }
        // Adds to the count instead of setting it, so the caller has to pass it in at zero to get
        // this scene's own total. With three cameras of which two are shadow cameras, it rises by
        // 2.
        for (const auto& component : scene.getComponents())
            if (auto* camera = dynamic_cast<const Components::Camera*>(component.get());
                camera && camera->getIsShadowCamera())
                ++statistics.shadowTexturesCount;
    }

    std::shared_ptr<ScriptObject> launchParams(ISceneSystem& storage) const override {
        // The pointer form of the cast gives null for a system of another type, where the
        // reference form would throw.
        auto* persistent = dynamic_cast<Infrastructure::PersistentStorageSystem*>(&storage);
        return persistent ? persistent->getLaunchParams() : nullptr;
    }

    std::shared_ptr<ScriptObject> debugRender(Scene& scene) const override {
        // A scene without the debug system yields null, not an error.
        auto* debug = scene.getSystem<Infrastructure::DebugRenderSystem>();
        return debug ? debug->getDebugRender() : nullptr;
    }

    // Procedural textures come from the scene's asset system, under two names.
    void bindSceneFunctions(Scene& scene, Scripting::Binder& binder) const override {
        using namespace Infrastructure::VisibilityLevel;
        // The closure keeps this pointer by value after the function has returned, so the scene
        // must outlive the functions bound here.
        Scene* self = &scene;
        const auto createProcedural = [self](uint32_t width, uint32_t height,
                                             Graphics::INativeTexture::Format textureFormat) {
            // Looked up on each call and not while binding, so the functions can be bound before
            // the asset system exists.
            Infrastructure::AssetSystem* assets = self->getSystem<Infrastructure::AssetSystem>();
            if (!assets)
                throw Exception("The scene has no asset system");
            // The width is widened first so that the product is not worked out in 32 bits. With
            // 64-bit sizes, 65536 by 65536 gives 4294967296 pixels, where 32-bit arithmetic would
            // wrap to 0.
            const std::size_t bytes =
                std::size_t{width} * height * Resources::ProceduralTextureProvider::bytesPerPixel(textureFormat);
            // The size is passed along with a callable, so makeForLens has the byte count before
            // any texture is created. The callable refers to locals of this call and must not be
            // kept beyond it. The label is the same whichever of the two script names was used.
            return makeForLens(self, "ProceduralTextureProvider.create", bytes,
                               [&] { return assets->createProceduralTexture(width, height, textureFormat); });
        };
        binder.beginScope("ProceduralTextureProvider", PUBLIC);
        binder.addNativeFunction("create", createProcedural, PUBLIC);
        binder.endScope();
        // The same closure is bound again, here with INTERNAL visibility. Each scope has to be
        // closed before the next is opened, or this one would be nested in the first.
        binder.beginScope("Texture", INTERNAL);
        binder.addNativeFunction("createProcedural", createProcedural, INTERNAL);
        binder.endScope();
    }

    std::shared_ptr<Infrastructure::SharedResources> makeSharedResources(
        std::shared_ptr<Resolver> resolver) const override {
        // The caller's reference to the resolver is moved into the new object, which is returned
        // with shared ownership.
        return std::make_shared<Infrastructure::SharedResources>(std::move(resolver));
    }

    bool hasResolver(const Infrastructure::SharedResources& resources) const override {
        // Shared resources can exist without a resolver, which is why makeGraphics() also checks
        // for null before using it.
        return resources.getResolver() != nullptr;
    }

    void adoptResolver(Infrastructure::SharedResources& resources, std::shared_ptr<Resolver> resolver) const override {
        resources.adoptResolver(std::move(resolver));
    }

    void clearCaches(Infrastructure::SharedResources& resources) const override { resources.clearCaches(); }

    void enterResources(Infrastructure::SharedResources& resources) const override {
        // makeGraphics() looks first at the resources made current here, so entering decides which
        // resolver a scene's graphics come from.
        Infrastructure::SharedResources::makeCurrent(resources);
    }

    void leaveResources() const override { Infrastructure::SharedResources::clearCurrent(); }

    void contextMade() const override { FramebufferFetchBlacklist::registerPolicy(); }
};

}  // namespace

const ISceneRuntime& builtInSceneRuntime() {
    // Made on first use, so registerPlugins() can ask for it during start-up whatever order other
    // static objects are set up in. The reference stays good until static objects are destroyed at
    // exit.
    static const BuiltInSceneRuntimeImpl RUNTIME;
    return RUNTIME;
}

}  // namespace BV::Diorel
