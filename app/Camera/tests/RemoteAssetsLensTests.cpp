// A lens that downloads its content through the application's delegates: the asset is a
// packed prefab in the prepared-assets folder; the lens unpacks it into its scene, where it
// is drawn, and shows the image picker by name.
#include <epoxy/gl.h>

#include <QObject>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Src/Common/FileUtils.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Effects/EffectsManager.h"
#include "app/Camera/internal/HostDelegates.h"
#include "app/Camera/internal/RemoteAssetsDelegate.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

constexpr int WIDTH = 64;
constexpr int HEIGHT = 48;

// On turn-on the lens asks for "label.lns" and, once it arrives, instantiates the prefab
// under a new object; every answer is printed.
constexpr const char* DOWNLOAD_SCRIPT = R"(// @input Asset.Prefab label
// @input Asset.ObjectPrefab badge
// @input Asset.ObjectTrackingAsset tracking
script.createEvent('TurnOnEvent').bind(function () {
    clientInterfaceSystem.performAction('imagePicker', 'show');
    assetSystem.downloadAsset(function (id, path, asset) {
        var holder = scene.createSceneObject('downloaded');
        holder.createComponent('Component.PrefabInstantiator').setPrefab(asset);
        print('unpacked ' + id + ': ' + holder.getChild(0).name);
    }, function (id) {
        print('failed ' + id);
    }, 'label.lns');
});
)";

// Copies the whole texture into memory through a temporary framebuffer and returns the RGBA bytes
// of its middle pixel. It needs the GL context to be current on the calling thread.
std::array<std::uint8_t, 4> centreOf(const BV::TextureWithTransformPtr& output) {
    auto* gl = dynamic_cast<BV::Graphics::IGLTexture*>(output->texture.get());
    // Records the failure without ending the test; the branch below then returns four zeros, which
    // match neither expected colour, instead of using a null pointer.
    EXPECT_NE(gl, nullptr);
    if (!gl)
        return {};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(gl->getWidth()) * gl->getHeight() * 4);
    auto frameBuffer =
        BV::FrameBuffer::createUniquePtr(static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()), false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    // The texture can only be attached and read while the framebuffer is bound, and it is detached
    // before the binding is given up.
    frameBuffer->attachColorTexture(gl->getTextureID());
    frameBuffer->readFrameData(pixels.data());
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    // Row times width plus column, four bytes a pixel: a 64x48 texture gives (24 * 64 + 32) * 4 =
    // 6272.
    const std::size_t at = (static_cast<std::size_t>(gl->getHeight() / 2) * gl->getWidth() + gl->getWidth() / 2) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

// Runs one lens twice, first with the packed prefab in the folder and then without it. The centre
// pixel tells whether the prefab was drawn, and the picker must be shown either way.
TEST(RemoteAssetsLens, APrefabFromThePreparedAssetsIsUnpackedDrawnAndThePickerShown) {
    BV_REQUIRE_GL();
    QuorTesting::qtApplication();
    BV::Testing::GLTestContext gl;
    QuorTesting::TempFolder work;
    namespace Lenses = BV::Diorel::Infrastructure;
    Lenses::SceneLensDescription description;
    // Blue background against the prefab's green quad: the centre pixel is green only if the quad
    // was drawn over it.
    description.clearColor = glm::vec4(0, 0, 1, 1);
    description.legacyLifecycle = true;
    description.prefabs = Lenses::SceneLensPrefabs{DOWNLOAD_SCRIPT, {}, Lenses::SceneLensQuad{{0, 1, 0, 1}, {4, 4}}};
    const std::string lensFolder = work.path() + "/lens";
    const std::string archive = work.path() + "/lens.lns";
    // Leaves both the unpacked folder and the archive: the folder supplies the prepared asset
    // below, the archive is what the core loads.
    Lenses::writeSceneLensArchive(description, lensFolder, archive);

    // The prepared asset: the lens's own prefab folder as the content of a packed prefab.
    const std::string assets = work.path() + "/PrecachedAssets.bundle";
    std::filesystem::create_directories(assets + "/label/Content");
    std::filesystem::copy(lensFolder + "/prefabs/label", assets + "/label/Content",
                          std::filesystem::copy_options::recursive);
    // With the shader its quad's material reads, found beside the prefab.
    std::filesystem::copy(lensFolder + "/shaders", assets + "/label/Content/shaders",
                          std::filesystem::copy_options::recursive);
    // Packs the label folder itself, so Content sits at the top of the archive. The name label.lns
    // must match the one the script asks for.
    ASSERT_TRUE(BV::FileUtils::compressPathToLns(assets + "/label", assets + "/label.lns"));
    // Without the loose folder only the packed file can satisfy the request, so the lens has to
    // unpack it.
    std::filesystem::remove_all(assets + "/label");

    // Grey with alpha 128, so neither expected colour can come from the input picture.
    std::vector<std::uint8_t> pixels(WIDTH * HEIGHT * 4, 128);
    // The image borrows the vector's memory and does not free it; `pixels` therefore has to
    // outlive the image. A row takes 64 * 4 = 256 bytes.
    BV::ImageObjC image(pixels.data(), WIDTH, HEIGHT, WIDTH * 4, BV::ColorSpace::RGBA,
                        BV::ImageBase::doNothingDeallocator);
    auto config = std::make_shared<BV::ImageProcessingConfig>(
        BV::CameraInfo(BV::CameraType::Front, 10.0f, {WIDTH, HEIGHT}, BV::RectTransform(0)));
    // The order matters: the second pass deletes the packed file that the first one needs.
    for (const bool prepared : {true, false}) {
        SCOPED_TRACE(prepared ? "prepared" : "missing");
        if (!prepared)
            std::filesystem::remove(assets + "/label.lns");
        // A new core for each pass, so an asset the first one holds in memory cannot answer for
        // the missing file.
        auto core = std::make_shared<BV::CoreManager>(gl.get(), 0, nullptr, nullptr, BV::ResourcesInitMode{1});
        // The two delegates the lens reaches, with the test's prepared-assets folder.
        auto remoteAssets = std::make_shared<VCam::RemoteAssetsDelegate>(core, assets);
        auto clientInterface = std::make_shared<VCam::ClientInterfaceDelegate>(core);
        // Both delegates are set before the lens is used, because its script calls on them as soon
        // as it is turned on.
        core->setRemoteAssetsDelegate(remoteAssets);
        core->getEffectsManager().setClientInterfaceDelegate(clientInterface);
        int picker = 0;
        QObject::connect(clientInterface.get(), &VCam::ClientInterfaceDelegate::showImagePickerRequested,
                         [&picker] { ++picker; });
        auto lens = std::make_shared<BV::ComplexEffectDescriptor>();
        lens->id = "downloads";
        lens->path = BV::ZFileSystem::adoptPath(archive);
        lens->blockingLoad = true;
        lens->visibility = 25;
        // The lens gets the same archive in both passes; only the content of the assets folder
        // differs.
        core->useComplexEffect(lens);
        // This frame's output is dropped and the next one is examined, so a quad that first
        // appears one frame after turn-on still counts.
        core->processFrameToTexture(&image, BV::Timestamp{}, false, config);
        const auto output = core->processFrameToTexture(&image, BV::Timestamp{}, false, config);
        const auto centre = centreOf(output.firstTexture);
        // Opaque green if the prefab arrived; otherwise the script only prints the failure and the
        // blue clear colour remains.
        EXPECT_EQ(centre, (prepared ? std::array<std::uint8_t, 4>{0, 255, 0, 255}
                                    : std::array<std::uint8_t, 4>{0, 0, 255, 255}));
        // The script asks for the picker before it requests the asset, so a missing file changes
        // nothing here. Exactly one also means that the second frame did not run the turn-on code
        // again.
        EXPECT_EQ(picker, 1) << "the picker shown by its name";
        // Takes the lens down while its core, the delegates and the GL context still exist.
        core->clearComplexEffects();
    }
}

}  // namespace
