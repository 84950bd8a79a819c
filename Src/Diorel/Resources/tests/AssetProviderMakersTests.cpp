// The providers assets make for themselves come from the makers the providers' package
// installs: the same concrete provider for the same input, and a clear error without one.

#include <gtest/gtest.h>

#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Primitives/AudioEffectAsset.h"
#include "Src/Diorel/Primitives/AudioTrackAsset.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/Audio.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Graphics/CurrentGraphics.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Resources/AudioProviders.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Image/ImageFileWriter.h"
#include "testing/base/TempFolder.h"

namespace BV::Diorel::Testing {
namespace {

using Primitives::AudioEffectAsset;
using Primitives::AudioTrackAsset;
using Primitives::Pass;
using Primitives::RenderMesh;
using Primitives::Texture;

// A lens holding one small image.
class AssetProviderMakers : public ::testing::Test {
protected:
    // The image goes to disk before the scene is made over the same folder, so a texture can read
    // real pixels. ASSERT_TRUE leaves SetUp at once if the PNG cannot be written.
    void SetUp() override {
        // Four bytes for each of the 4 x 4 pixels make 64 bytes, and one row is 16 bytes, the
        // stride passed below.
        std::vector<unsigned char> pixels(4 * 4 * 4, 0x80);
        BV::ImageFileWriter::Pixels image{pixels.data(), 4, 4, 4 * 4, BV::ImageFileWriter::PixelOrder::RGBA};
        folder.write("lens/img/a.png", "");
        ASSERT_TRUE(BV::ImageFileWriter::writePng(folder.file("lens/img/a.png"), image, 6));
        scene = std::make_unique<Scene>(makeLens(0, folder.file("lens")));
    }

    // Members are destroyed in reverse order: the scene goes first, then the folder its lens lies
    // in, and the back end last. Keep this order, since a scene may still use both while it is
    // torn down.
    MemoryBackend backend;
    QuorTesting::TempFolder folder;
    std::unique_ptr<Scene> scene;
};

TEST_F(AssetProviderMakers, AssetsMakeTheConcreteProviderOfTheirInput) {
    const struct {
        std::string name;
        int32_t location;
    } files[] = {{"img/a.png", Serialization::FileLocation::LENS_RELATIVE},
                 {folder.file("lens/img/a.png"), Serialization::FileLocation::ABSOLUTE}};
    // The same picture is named once relative to the lens and once by its absolute path. The
    // provider must keep the name and location exactly as given, not a resolved form of them.
    for (const auto& [name, location] : files) {
        Texture texture(scene.get(), name, location);
        auto file = std::dynamic_pointer_cast<Resources::FileTextureProvider>(texture.getRefProvider());
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->getFileInfo().name, name);
        EXPECT_EQ(file->getFileInfo().location, location);
        EXPECT_FALSE(file->ownsFile()) << "a lens file is never removed with its texture";
        // The width of 4 comes from the PNG written in SetUp, so it shows that the file was found
        // and decoded under both kinds of name.
        EXPECT_EQ(texture.getWidth(), 4u);
    }

    // SetUp writes no sound file, so this checks which provider is made and the path it holds, not
    // loading. Only the end of the path is compared, because the lens folder may stand before it.
    auto track = AudioTrackAsset::fromLensFile(scene.get(), "sfx/a.wav");
    auto trackProvider = std::dynamic_pointer_cast<Resources::FileAudioTrackProvider>(track->getProvider());
    ASSERT_TRUE(trackProvider);
    EXPECT_TRUE(trackProvider->getFilename().ends_with("sfx/a.wav")) << trackProvider->getFilename();

    auto effect = AudioEffectAsset::withValues(scene.get(), {{1, 0.5f}});
    ASSERT_TRUE(std::dynamic_pointer_cast<Resources::AudioEffectProvider>(effect->getProvider()));
    auto [status, preset] = effect->acquire();
    EXPECT_EQ(status, Resources::LoadStatus::Loaded);
    ASSERT_NE(preset, nullptr);

    // The provider must serve the very mesh it was given: the shared pointers are compared, not
    // the contents.
    auto mesh = std::make_shared<Primitives::Mesh>();
    RenderMesh overMesh(scene.get(), mesh);
    auto meshProvider = std::dynamic_pointer_cast<Resources::MeshRenderObjectProvider>(overMesh.getProvider());
    ASSERT_TRUE(meshProvider);
    EXPECT_EQ(meshProvider->getOrLoadMesh(), mesh);
    // This constructor takes a name instead of a mesh and must lead to the file provider. No such
    // file exists in the lens, so nothing here may load it.
    RenderMesh overFile(scene.get(), "meshes/a.mesh");
    auto fileMesh = std::dynamic_pointer_cast<Resources::FileRenderObjectProvider>(overFile.getProvider());
    ASSERT_TRUE(fileMesh);
    EXPECT_EQ(fileMesh->getFileInfo().name, "meshes/a.mesh");

    Pass pass(scene.get(), "flat.glsl", true);
    ASSERT_TRUE(std::dynamic_pointer_cast<Resources::FileShaderProvider>(pass.getRefProvider()));
    EXPECT_EQ(pass.getScene(), scene.get());

    // Lent textures: one that changes frame by frame is recorded as a sequence.
    const auto& makers = Primitives::assetProviderMakers();
    // Both makers have the same function type, which decltype takes from the field, so one table
    // and one loop cover them.
    const struct {
        const char* name;
        decltype(makers.engineTextureProxy) maker;
        bool sequenced;
    } proxies[] = {{"a lent texture", makers.engineTextureProxy, false},
                   {"a picture with its source image", makers.sequencedEngineTextureProxy, true}};
    for (const auto& [name, maker, sequenced] : proxies) {
        ASSERT_TRUE(maker) << name;
        // The maker gets a null texture, so the check concerns the kind of proxy and its replay
        // handler, without any picture behind it.
        auto proxy = std::dynamic_pointer_cast<Resources::ProxyTextureProvider>(maker(scene.get(), nullptr));
        ASSERT_TRUE(proxy) << name;
        EXPECT_EQ(proxy->getReplayHandler() != nullptr, sequenced) << name;
    }
}

// Assets below the shared resources reach the back end of the set current now.
TEST_F(AssetProviderMakers, AssetsReachTheResolverOfTheCurrentResources) {
    // Addresses are compared: it must be the same resolver object the fixture's back end holds,
    // not an equal one.
    EXPECT_EQ(&Rendering::currentResolver(), backend.resolver.get());
}

TEST_F(AssetProviderMakers, AMissingMakerIsAClearError) {
    // A failing ASSERT returns from the test at once, so it stands before the makers are removed.
    // Further down it would leave the registry empty for the tests that follow.
    ASSERT_NE(scene->getSystem<Infrastructure::AssetSystem>(), nullptr);
    // Held as a value, not a reference, so that registering the empty set on the next line leaves
    // this copy intact for the restore at the end.
    const Primitives::AssetProviderMakers installed = Primitives::assetProviderMakers();
    Primitives::registerAssetProviderMakers({});
    // The checks from here to the restore are EXPECTs, which carry on after a mismatch, so a wrong
    // message does not keep the makers from being put back.
    EXPECT_EQ(failureOf([&] { Texture(scene.get(), "img/a.png", 0); }), "No file texture provider maker installed");
    EXPECT_EQ(failureOf([&] { AudioTrackAsset::fromLensFile(scene.get(), "a.wav"); }),
              "No audio file provider maker installed");
    EXPECT_EQ(failureOf([&] { AudioEffectAsset::withValues(scene.get(), {}); }),
              "No audio effect provider maker installed");
    EXPECT_EQ(failureOf([&] { RenderMesh(scene.get(), std::make_shared<Primitives::Mesh>()); }),
              "No mesh provider maker installed");
    EXPECT_EQ(failureOf([&] { RenderMesh(scene.get(), "meshes/a.mesh"); }), "No mesh file provider maker installed");
    EXPECT_EQ(failureOf([&] { Pass(scene.get(), "flat.glsl", true); }), "No shader provider maker installed");
    // The scene's systems take their providers from the same registry.
    EXPECT_EQ(failureOf([&] {
                  scene->getSystem<Infrastructure::AssetSystem>()->createProceduralTexture(
                      4, 4, Graphics::INativeTexture::Format::RGBA8);
              }),
              "No procedural texture provider maker installed");
    // The registry outlives the fixture, so the makers must be put back here. The same texture
    // that failed above must then be made without an error.
    Primitives::registerAssetProviderMakers(installed);
    EXPECT_NO_THROW(Texture(scene.get(), "img/a.png", 0));
}

}  // namespace
}  // namespace BV::Diorel::Testing
