// Texture assets on the OpenGL back end: GPU frame copies, frame saves at once and in
// the background, and procedural textures read back from and copied on the GPU.

#include <gtest/gtest.h>

#include <duktape.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Infrastructure/TexturePacker.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/ProceduralTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV::Diorel;
using BV::Diorel::Primitives::Texture;
using Format = BV::Graphics::INativeTexture::Format;

// The user-data cache of the process: a temporary folder when this test sets it first.
const std::string& cacheFolder() {
    // Declared before the path, whose initialiser uses it. Being static, the folder lasts until
    // the process ends, and the cache path is set once, on the first call.
    static QuorTesting::TempFolder folder;
    static const std::string path = [] {
        BV::Utils::setUserDataCachePath(folder.path());
        // Asks for the path in force instead of returning folder.path(), so the tests look where
        // the cache really is.
        return BV::Utils::getUserDataCachePath();
    }();
    return path;
}

// Fixture with a fresh scene for each test and a record of what the cache folder held before it.
// Tests count only the files added since then, so leftovers of an earlier test do not disturb
// them.
class TextureFramesTest : public BV::Testing::GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        // A skip in the base SetUp() returns only from that function, so it has to be checked here
        // before the rest relies on the back end.
        if (IsSkipped())
            return;
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        // Taken before the scene exists, so whatever is written from here on counts as added by
        // the test.
        before = allCacheFiles();
        scene = Testing::makeScene();
    }
    void TearDown() override {
        // The scene goes first, while what the base class set up for the back end is still there
        // for its textures to be released.
        scene.reset();
        GLBackendTest::TearDown();
    }
    // A 2 x 2 texture of four colours, top row first.
    std::shared_ptr<Texture> quadrants() {
        // Each value is 0xAABBGGRR, which a little-endian machine stores as the bytes R, G, B, A:
        // 0xFF0000FF is opaque red, followed by green, blue and white.
        static const uint32_t TEXELS[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        Rendering::TextureCreationDescriptor d;
        d.width = d.height = 2;
        d.data = TEXELS;
        std::shared_ptr<BV::Graphics::INativeTexture> native(resolver->createPlatformTexture(d));
        return std::make_shared<Texture>(scene.get(), native);
    }
    // Lists the top level only, so a folder counts as one name whatever it contains.
    static std::set<std::string> allCacheFiles() {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(cacheFolder()))
            names.insert(entry.path().filename().string());
        return names;
    }
    // The files this test added to the cache.
    std::vector<std::string> cacheFiles() const {
        // Filled from a sorted set, so the names come out in alphabetical order and not in the
        // order the files were written.
        std::vector<std::string> added;
        for (const std::string& name : allCacheFiles())
            if (!before.contains(name))
                added.push_back(name);
        return added;
    }
    Rendering::IGraphics& graphics() { return *scene->getGraphics(); }

    std::set<std::string> before;
    std::unique_ptr<Scene> scene;
};

// Expects four bytes a pixel and a position inside the image. Rows are stepped by bytesPerRow
// because they may be padded, and memcpy avoids any demand on the alignment of the data.
uint32_t pixel(const BV::ImageObjC& image, int x, int y) {
    uint32_t value = 0;
    std::memcpy(&value, image.data + image.bytesPerRow * y + 4 * x, 4);
    return value;
}

TEST_F(TextureFramesTest, CopiesStayOnTheGpuAndSavedFilesGoWithTheirTexture) {
    auto source = quadrants();
    auto copy = source->copyFrame();
    EXPECT_EQ(copy->getWidth(), 2u);
    EXPECT_EQ(copy->getColorspace(), Format::RGBA8);
    // Both textures are read in the same way, so the comparison holds whatever row order a
    // read-back uses.
    auto original = graphics().read(source, false);
    auto copied = graphics().read(copy, false);
    ASSERT_TRUE(original && copied);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(pixel(*copied, x, y), pixel(*original, x, y)) << x << "," << y;

    auto saved = source->copyFrameToFile();
    const auto files = cacheFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with(".jpg"));
    // The provider belongs to the saved texture, so this raw pointer is good only until
    // saved.reset() below.
    auto* provider = dynamic_cast<Resources::FileTextureProvider*>(saved->getRefProvider().get());
    ASSERT_NE(provider, nullptr);
    EXPECT_TRUE(provider->ownsFile());
    EXPECT_EQ(saved->getWidth(), 2u);
    // This is the last reference to the texture. Its provider owns the file, so the file has to be
    // gone as soon as the reset returns.
    saved.reset();
    EXPECT_TRUE(cacheFiles().empty()) << "the file goes with its texture";
}

// A lens's frame copies take texture memory of its budget: the source's size times its
// bytes a texel, given back when a copy goes.
TEST_F(TextureFramesTest, FrameCopiesOfScriptsAreChargedTheirTextureMemory) {
    auto source = quadrants();
    // The script function hands out the same texture on every call, so only the copies made from
    // it add to the budget.
    scene->getScriptManager()->getBinder().addNativeFunction(
        "source", [source] { return source; }, Infrastructure::VisibilityLevel::PUBLIC);
    auto& budget = scene->getScriptManager()->getEngine()->getInterruptContext().nativeBudget;
    // A copy of the 2 x 2 RGBA8 source takes 2 * 2 * 4 = 16 bytes. With a limit of 47 two copies
    // fit at 32 bytes, and the third would need 48.
    budget.textureByteLimit = 3 * 16 - 1;
    const auto eval = [&](const std::string& code) { return Testing::evalScript(*scene, code); };
    // The global array keeps the copies reachable; otherwise they could be collected during the
    // loop and their bytes given back before the limit is met.
    eval("made = []");
    EXPECT_EQ(eval("(function() { try { for (var i = 0; i < 10; ++i) made.push(source().copyFrame());"
                   " return 'all made'; } catch (e) { return made.length + ' ' + e.name + ': ' + e.message; } })()"),
              "2 RangeError: Texture.copyFrame: 16 bytes of texture memory would take the lens past its limit of 47 "
              "(it holds 32)");
    // The refused copy leaves no charge behind: the two earlier ones still account for 2 * 16
    // bytes and two objects.
    EXPECT_EQ(budget.textureBytes(), 32u);
    EXPECT_EQ(budget.objects(), 2u);
    eval("made.pop()");
    // The bytes come back when the script object is destroyed, so a collection is forced to keep
    // the next check from depending on when the engine would run one.
    duk_gc(scene->getScriptManager()->getEngine()->getContext(), 0);
    EXPECT_EQ(budget.textureBytes(), 16u);
    // push() returns the new length: one copy was left after the pop, so the result is 2, and 16 +
    // 16 = 32 bytes fit under 47 again.
    EXPECT_EQ(eval("made.push(source().copyFrame())"), "2") << "freed room is used again";
}

// A save's callbacks over native callables.
Texture::SuccessCallback succeeds(std::function<void(const std::shared_ptr<Texture>&)> native) {
    return Texture::OnSucceedCallback::fromNative(std::move(native));
}
Texture::FailureCallback fails(std::function<void()> native) {
    return Texture::OnFailedCallback::fromNative(std::move(native));
}

TEST_F(TextureFramesTest, BackgroundSavesReportOnceAndLeaveNothingBehind) {
    auto source = quadrants();
    // Keeps the saved textures alive until their file names have been checked, since each file
    // goes with its texture. The callbacks capture these locals by reference, so the saves must
    // end before the test returns.
    std::vector<std::shared_ptr<Texture>> succeeded;
    int failed = 0;
    source->copyFrameToFileWithQualityAsync(succeeds([&](std::shared_ptr<Texture> t) { succeeded.push_back(t); }),
                                            fails([&] { ++failed; }), BV::CompressionQuality::QualityLevel::HighQuality,
                                            true);
    source->copyFrameToFileAsync(succeeds([&](std::shared_ptr<Texture> t) { succeeded.push_back(t); }),
                                 fails([&] { ++failed; }));
    EXPECT_EQ(source->pendingSaveCount(), 0u) << "nothing is pending before the read-back completes";
    // Completes the queued read-backs now instead of in some later frame; from then on both saves
    // count as pending on the source.
    graphics().forceFinishReading();
    EXPECT_EQ(source->pendingSaveCount(), 2u);
    // The files are written in the background, so the source is polled: update() runs on each try
    // until no save is pending. Both success callbacks must have run by then.
    QuorTesting::eventually([&] {
        source->update();
        return source->pendingSaveCount() == 0;
    });
    ASSERT_EQ(succeeded.size(), 2u);
    EXPECT_EQ(failed, 0);
    // The two saves may finish in either order, so the checks below ask only that one name ends in
    // .png and one in .jpg.
    std::vector<std::string> kinds;
    for (const auto& t : succeeded)
        kinds.push_back(dynamic_cast<Resources::FileTextureProvider&>(*t->getRefProvider()).getFileInfo().name);
    EXPECT_TRUE(kinds[0].ends_with(".png") || kinds[1].ends_with(".png"));
    EXPECT_TRUE(kinds[0].ends_with(".jpg") || kinds[1].ends_with(".jpg"));
    // Drops the last references to the saved textures, and their files must go with them.
    succeeded.clear();
    EXPECT_TRUE(cacheFiles().empty());

    // A texture released before its read-back completes reports nothing and writes nothing.
    auto released = quadrants();
    // Both callbacks raise the failure count, which is still 0 here, so a report of either kind
    // would show in the check below.
    released->copyFrameToFileAsync(succeeds([&](std::shared_ptr<Texture>) { ++failed; }), fails([&] { ++failed; }));
    released.reset();
    graphics().forceFinishReading();
    EXPECT_EQ(failed, 0);

    // A save still pending when the scene shuts down ends in its failure and its file goes.
    auto late = quadrants();
    late->copyFrameToFileAsync(succeeds([&](std::shared_ptr<Texture>) {}), fails([&] { ++failed; }));
    late->turnOff();
    EXPECT_EQ(late->pendingSaveCount(), 0u);
    // The pending count has to be zero straight after turnOff(), but the cache folder is polled
    // because a file may disappear a little later.
    QuorTesting::eventually([&] { return cacheFiles().empty(); });

    // Not loaded: failure at once, nothing pending.
    auto empty = std::make_shared<Texture>(scene.get(), std::make_shared<Resources::FileTextureProvider>(scene.get()));
    // A counter of its own, because the saves above share the other one. It is checked without any
    // polling, so the failure has to be reported before the call returns.
    int emptyFailed = 0;
    empty->copyFrameToFileAsync(succeeds([](std::shared_ptr<Texture>) {}), fails([&] { ++emptyFailed; }));
    EXPECT_EQ(emptyFailed, 1);
    EXPECT_EQ(empty->pendingSaveCount(), 0u);
}

TEST_F(TextureFramesTest, MarkerAssetsKeepTheirOwnCopyOfTheFrame) {
    auto source = quadrants();
    auto marker = source->createMarkerAsset();
    ASSERT_TRUE(marker);
    // The frame's cache file goes with its texture once its load has let go of it.
    QuorTesting::eventually([&] { return cacheFiles().size() == 1; });
    const auto files = cacheFiles();
    ASSERT_EQ(files.size(), 1u) << "the marker folder alone";
    // The name is appended without a separator, so the cache path has to end in one. The same
    // string is compared with the provider's file name below.
    const std::string folder = cacheFolder() + files[0];
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // A directory is listed in no particular order, so the partition moves info.json to the front
    // and the image is then found at index 1.
    std::vector<std::string> inside;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        inside.push_back(entry.path().filename().string());
    // The frame under its random name, and the description.
    std::partition(inside.begin(), inside.end(), [](const std::string& name) { return name == "info.json"; });
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0], "info.json");
    EXPECT_TRUE(inside[1].ends_with(".jpg"));
    auto* provider = dynamic_cast<Resources::FileBasedMarkerProvider*>(marker->getProvider().get());
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->getFileInfo().name, folder);
    // The marker does not own its folder, unlike a saved frame and its file. That is why the
    // folder outlives the marker and the test has to remove it.
    EXPECT_FALSE(provider->ownsFile());
    marker.reset();
    EXPECT_EQ(cacheFiles().size(), 1u) << "the marker folder stays";
    // Removed now so that the failing case below starts from no added files and finds exactly one.
    std::filesystem::remove_all(folder);

    // A frame that cannot be read fails after the marker folder was made: it stays, empty.
    auto empty = std::make_shared<Texture>(scene.get(), std::make_shared<Resources::FileTextureProvider>(scene.get()));
    EXPECT_THROW(empty->createMarkerAsset(), BV::Exception);
    const auto left = cacheFiles();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(cacheFolder() + left[0]));
    std::filesystem::remove_all(cacheFolder() + left[0]);
}

// Recording gives each procedural provider one default entry; replay keeps the providers it
// is given and makes scene-less ones of the entry's size for the empty slots.
TEST_F(TextureFramesTest, ProceduralTexturesReplayAsProvidersOfTheRecordedSize) {
    using Procedural = Resources::ProceduralTextureProvider;
    auto a = std::make_shared<Procedural>(scene.get(), 2, 2, Format::RGBA8, true);
    auto b = std::make_shared<Procedural>(scene.get(), 4, 4, Format::RGBA8, true);
    // Plain pointers for the recorder; a and b keep the providers alive while they are recorded.
    const IReplayResource* recorded[] = {a.get(), b.get()};
    Procedural::ReplayTable table;
    ReplayResourceRegistry registry;
    Procedural::recordResourcesToReplay(&table, recorded, registry);
    Procedural::finalizeRecording(&table, registry);
    ASSERT_EQ(table.entries.size(), 2u);
    for (const auto& entry : table.entries) {
        // The providers are 2 x 2 and 4 x 4, so zeros here show that their sizes are not copied
        // into the entries.
        EXPECT_EQ(entry.width, 0u);
        EXPECT_EQ(entry.height, 0u);
        EXPECT_EQ(entry.replayIndex, NO_REPLAY_UID);
        EXPECT_EQ(entry.reserved0 + entry.reserved1, 0);
    }

    // Entries filled in by hand. Neither is square and neither matches a recorded provider, so a
    // swapped width and height or a mixed-up slot would show.
    table.entries = {Procedural::ReplayEntry{8, 2}, Procedural::ReplayEntry{3, 5}};
    // One provider for two entries: the list has to grow to two. Slot 0 keeps its 2 x 2 provider
    // although its entry says 8 x 2, and slot 1 gets a new one of 3 x 5.
    std::vector<std::shared_ptr<Procedural>> providers{a};
    Procedural::updateResourcesFromReplay(&table, providers, ReplayResourceLoader{});
    ASSERT_EQ(providers.size(), 2u);
    EXPECT_EQ(providers[0], a) << "a given provider stays";
    ASSERT_TRUE(providers[1]);
    EXPECT_EQ(providers[1]->getScene(), nullptr);
    EXPECT_EQ(providers[1]->getWidth(), 3u);
    EXPECT_EQ(providers[1]->getHeight(), 5u);
    EXPECT_EQ(providers[1]->getColorspace(), Format::RGBA8);
}

TEST_F(TextureFramesTest, ProceduralTexturesReadBackAndCopyOtherTextures) {
    // Not zero-filled: the first read reads the GPU texture back, rows in texture order.
    auto provider = std::make_shared<Resources::ProceduralTextureProvider>(scene.get(), 2, 2, Format::RGBA8, false);
    const uint8_t row[8] = {10, 20, 30, 255, 40, 50, 60, 255};
    // The rectangle is x, y, width, height: both texels of row 1, hence 2 * 1 * 4 = 8 bytes.
    provider->setPixelsRaw({0, 1, 2, 1}, row, 8);
    uint8_t out[8] = {};
    provider->getPixelsRaw({0, 1, 2, 1}, out, 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(row, row + 8));
    EXPECT_EQ(provider->readBacks(), 1);
    const uint8_t top[4] = {1, 2, 3, 4};
    // Written after the first read has filled the mirror. The read that follows must return these
    // bytes without another read-back, so a write has to reach the mirror as well as the texture.
    provider->setPixelsRaw({1, 0, 1, 1}, top, 4);
    provider->getPixelsRaw({1, 0, 1, 1}, out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(top, top + 4));
    EXPECT_EQ(provider->readBacks(), 1) << "later reads come from the mirror";

    auto copy = Resources::ProceduralTextureProvider::createFromTexture(quadrants());
    auto* procedural = dynamic_cast<Resources::ProceduralTextureProvider*>(copy->getRefProvider().get());
    ASSERT_NE(procedural, nullptr);
    uint8_t texels[16] = {};
    procedural->getPixelsRaw({0, 0, 2, 2}, texels, 16);
    uint32_t first = 0, last = 0;
    std::memcpy(&first, texels, 4);
    // The last texel, (1, 1), is the fourth of four and starts at byte 3 * 4 = 12.
    std::memcpy(&last, texels + 12, 4);
    EXPECT_EQ(first, 0xFF0000FFu) << "the source's first texel";
    EXPECT_EQ(last, 0xFFFFFFFFu);
}

TEST_F(TextureFramesTest, ProxiesOfAtlasRegionsSampleTheirOwnTexels) {
    // A region refers to its atlas only weakly, and a proxy made after the atlas has gone holds no
    // texture. The packer therefore stays in scope for the whole test.
    auto packer = std::make_shared<Infrastructure::TexturePacker>(glm::uvec2(8, 8), Format::RGBA8, 1, false);
    // No value occurs in both arrays, so a proxy that sampled the other region would fail the
    // comparison.
    const uint32_t first[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu};
    const uint32_t second[4] = {0xFFFFFFFFu, 0xFF000000u, 0xFF808080u, 0xFFFFFF00u};
    auto a = packer->addTexture(glm::ivec2(2, 2), first);
    auto b = packer->addTexture(glm::ivec2(2, 2), second);
    ASSERT_TRUE(a && b);
    for (const auto& [region, texels] : {std::pair{a, first}, std::pair{b, second}}) {
        auto texture = std::make_shared<Texture>(
            scene.get(), std::make_shared<Resources::ProxyTextureProvider>(scene.get(), region));
        auto image = graphics().read(texture, false);
        ASSERT_TRUE(image);
        // The width is the region's and not the atlas's 8. With the rows reversed, image row 0 is
        // compared with texels[2] and texels[3].
        ASSERT_EQ(image->width, 2);
        // Read-backs come bottom row first.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(pixel(*image, x, y), texels[(1 - y) * 2 + x]) << x << "," << y;
    }
}

}  // namespace
