/*
 * Asks many kinds of resource provider what they hold before anything was loaded, and expects an
 * answer instead of an exception. A table pairs each provider's name with a factory, and the test
 * makes a fresh provider from each entry, queries it, clears it and queries it again. It does so
 * first without and then with a camera frame in the scene, because a provider may draw on that
 * frame. The scene keeps the frame after the loops, and the last check relies on it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/BinFileProvider.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "Src/Diorel/Resources/AnimatedTextureFileProvider.h"
#include "Src/Diorel/Resources/AudioProviders.h"
#include "Src/Diorel/Resources/AvatoonTextureProvider.h"
#include "Src/Diorel/Resources/BaseNeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/BuiltinTextureProvider.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/Resources/EmojiTextureProvider.h"
#include "Src/Diorel/Resources/FaceImagePickerTextureProvider.h"
#include "Src/Diorel/Resources/FaceTextureProvider.h"
#include "Src/Diorel/Resources/FileScriptProvider.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Resources/ImagePickerTextureProvider.h"
#include "Src/Diorel/Resources/MaskTextureProvider.h"
#include "Src/Diorel/Resources/MattingTextureProvider.h"
#include "Src/Diorel/Resources/MipmapTextureProvider.h"
#include "Src/Diorel/Resources/NeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Resources/NeuralQuorEffectTextureProvider.h"
#include "Src/Diorel/Resources/PlatformSegmentationTextureProvider.h"
#include "Src/Diorel/Resources/ScreenTextureProvider.h"
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "Src/Diorel/Resources/VideoTextureProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Resources;

namespace {
// A table row: the name labels failures, and the factory hides the concrete type so that one loop
// can handle every provider.
struct Kind {
    const char* name;
    std::function<std::shared_ptr<IResourceProvider>(Scene*)> make;
};

// Builds a row for provider P. The extra arguments are captured by value, so the factory can run
// many times after this call has returned. For example,
// kind<FaceTextureProvider>("FaceTextureProvider", false) later runs
// make_shared<FaceTextureProvider>(scene, false).
template <typename P, typename... A>
Kind kind(const char* name, A... args) {
    return {name, [=](Scene* scene) {
                return std::static_pointer_cast<IResourceProvider>(std::make_shared<P>(scene, args...));
            }};
}
}  // namespace

// The memory estimate asks every provider of a scene what it holds without loading it: one
// that has not made its resource yet (never loaded, or cleared) must say so, not fail.
TEST(ProviderBookkeeping, AProviderWithNothingMadeYetHoldsNothing) {
    // Declared before the scene, so it is destroyed after it and the scene's textures never
    // outlive their backend.
    Testing::MemoryBackend backend;
    auto scene = Testing::makeScene();
    // Providers are checked only if listed here, so a new provider type needs its own row, with
    // any constructor arguments beyond the scene after the name.
    const std::vector<Kind> kinds = {
        kind<AnimatedTextureFileProvider>("AnimatedTextureFileProvider"),
        kind<FileAudioTrackProvider>("FileAudioTrackProvider"),
        kind<AvatoonTextureProvider>("AvatoonTextureProvider"),
        kind<BaseNeuralFaceEffectTextureProvider>("BaseNeuralFaceEffectTextureProvider"),
        kind<BinFileProvider>("BinFileProvider"),
        kind<DeviceDependentBinFileProvider>("DeviceDependentBinFileProvider"),
        kind<BuiltinTextureProvider>("BuiltinTextureProvider"),
        kind<EnvironmentMapTextureProvider>("EnvironmentMapTextureProvider"),
        kind<DepthTextureProvider>("DepthTextureProvider"),
        kind<EmojiTextureProvider>("EmojiTextureProvider"),
        kind<FaceImagePickerTextureProvider>("FaceImagePickerTextureProvider"),
        kind<FaceTextureProvider>("FaceTextureProvider", false),
        kind<FileScriptProvider>("FileScriptProvider"),
        kind<FileTextureProvider>("FileTextureProvider"),
        kind<ImagePickerTextureProvider>("ImagePickerTextureProvider"),
        kind<MaskTextureProvider>("MaskTextureProvider"),
        kind<MattingTextureProvider>("MattingTextureProvider"),
        kind<MipmapTextureProvider>("MipmapTextureProvider"),
        kind<NeuralFaceEffectTextureProvider>("NeuralFaceEffectTextureProvider"),
        kind<NeuralQuorEffectTextureProvider>("NeuralQuorEffectTextureProvider"),
        kind<PlatformSegmentationTextureProvider>("PlatformSegmentationTextureProvider"),
        kind<ScreenTextureProvider>("ScreenTextureProvider"),
        kind<SegmentationTextureProvider>("SegmentationTextureProvider"),
        kind<TextScriptProvider>("TextScriptProvider"),
        kind<VideoTextureProvider>("VideoTextureProvider"),
        kind<MeshRenderObjectProvider>("MeshRenderObjectProvider"),
        kind<FileRenderObjectProvider>("FileRenderObjectProvider"),
        kind<ProxyTextureProvider>("ProxyTextureProvider"),
        kind<RenderTargetProvider>("RenderTargetProvider"),
        kind<DepthStencilRenderTargetProvider>("DepthStencilRenderTargetProvider"),
        kind<FileShaderProvider>("FileShaderProvider"),
    };
    // Turns a thrown engine exception into its message and success into an empty string, so a
    // failed comparison prints the reason. Other exception types are not caught and fail the test
    // by themselves.
    auto heldFailure = [](IResourceProvider& provider) -> std::string {
        try {
            // The returned list is dropped, as only whether the call throws matters here.
            provider.getUnderlyingResources();
        } catch (const BV::Exception& e) {
            return e.what();
        }
        return "";
    };
    Rendering::TextureCreationDescriptor frame;
    frame.width = frame.height = 4;
    // One texture serves the whole test, so the final check can compare against this very pointer.
    std::shared_ptr<BV::Graphics::INativeTexture> cameraTexture(backend.resolver->createPlatformTexture(frame));
    // The round with a frame must come last: it leaves the camera texture in the scene for the
    // mipmap provider below.
    for (bool cameraFrame : {false, true}) {
        SCOPED_TRACE(cameraFrame ? "with a camera frame" : "before the first camera frame");
        // A null camera texture stands for the time before the first frame. The background stays
        // null in both rounds.
        scene->updateCameraAndBackgroundTexture(
            cameraFrame ? std::make_shared<BV::TextureWithTransform>(cameraTexture, glm::mat3(1.0f)) : nullptr,
            nullptr);
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.name);
            // Made anew in each round, so nothing carries over from the round without a frame.
            auto provider = k.make(scene.get());
            EXPECT_EQ(heldFailure(*provider), "") << "made";
            // Clearing a provider that never loaded must be harmless too, and must leave it able
            // to answer.
            provider->clear();
            EXPECT_EQ(heldFailure(*provider), "") << "cleared";
        }
    }
    MipmapTextureProvider cameraMips(scene.get());
    // The query itself does not load, so the load is explicit here.
    cameraMips.load(LoadHint::Background);
    // The list must hold exactly one entry, the camera's own texture and not a copy of it.
    EXPECT_EQ(cameraMips.getUnderlyingResources(), std::vector<BV::Common::Resources::IResource*>{cameraTexture.get()})
        << "once loaded it holds the camera's texture";
}
