/*
 * Checks sampler ordering, shared and pooled textures, and the providers that show lens files,
 * camera frames and pictures picked by the host. A resolver that makes recording textures takes
 * the back end's place, uploads run inside the call that queues them, and lens images are real
 * files packed into an archive. Picked pictures enter through the client interface system, which
 * looks for a face before it tells its observers; the picker providers then load the picture and
 * expose its texture, size and transform. The loading queue and the face tracker factory are
 * process-wide and are reset after use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>

#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ClientInterfaceDelegate.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/TexturePool.h"
#include "Src/Diorel/Infrastructure/TextureStorage.h"
#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Experiment.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/Graphics/IImageToTextureUploader.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Diorel/Resources/FaceImagePickerTextureProvider.h"
#include "Src/Diorel/Resources/FaceTextureProvider.h"
#include "Src/FaceModel/FaceLandmarksDetectorOnImage.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Resources/ImagePickerTextureProvider.h"
#include "Src/Image/IO/tests/support/ImageFixtures.h"
#include "Src/Image/ImageFileWriter.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "lns/ZFileSystem.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Resources;
using BV::Diorel::Infrastructure::PredefinedTexture;
using BV::Diorel::Infrastructure::SharedResources;
using BV::Diorel::Infrastructure::TexturePoolKey;
using BV::Diorel::Infrastructure::TextureStorage;
using BV::Diorel::Primitives::Sampler;
using BV::Diorel::Primitives::WrapMode;
using BV::Diorel::Testing::failureOf;
using Format = BV::Graphics::INativeTexture::Format;

namespace {

// A back-end texture that remembers how it was made and what was uploaded into it.
struct FakeTexture final : BV::Graphics::INativeTexture {
    // Copies the first four bytes whatever the format, because d.data belongs to the caller and
    // may be gone after the constructor. Data that is given must hold at least four bytes; without
    // data firstTexel stays empty.
    explicit FakeTexture(const Rendering::TextureCreationDescriptor& d) : descriptor(d) {
        if (d.data)
            firstTexel.assign(static_cast<const uint8_t*>(d.data), static_cast<const uint8_t*>(d.data) + 4);
    }
    int getResourceType() const override { return 0; }
    int getTextureType() const override { return static_cast<int>(descriptor.textureType); }
    unsigned getWidth() const override { return descriptor.width; }
    unsigned getHeight() const override { return descriptor.height; }
    unsigned getDepth() const override { return descriptor.depth; }
    unsigned getMipmapCount() const override { return 1; }
    unsigned getArraySize() const override { return 1; }
    Format getFormat() const override { return descriptor.format; }
    unsigned getSamples() const override { return 1; }
    MipmapMode getMipmapMode() const override { return descriptor.mipmapMode; }
    // Writes through the texture itself are dropped. Uploads are counted by FakeUploader and the
    // initial data is kept by the constructor, so firstTexel does not change afterwards.
    void update(const void*, unsigned) override {}
    void update(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const void*, unsigned) override {}
    void invalidateMipmaps() override {}
    Rendering::TextureCreationDescriptor descriptor;
    std::vector<uint8_t> firstTexel;
    // Atomic, so that a load on a worker thread can raise the count while the test reads it.
    std::atomic<int> uploads{0};
};

// The downcast relies on the textures coming from TextureResolver, which makes nothing but
// FakeTexture. Both forms of upload raise the same counter, so a test sees one number whichever of
// them the loader takes.
struct FakeUploader final : Rendering::IImageToTextureUploader {
    void upload(const std::shared_ptr<BV::Graphics::INativeTexture>& texture, const BV::GPUUploadableImage&,
                bool) const override {
        ++static_cast<FakeTexture&>(*texture).uploads;
    }
    void upload(const std::shared_ptr<BV::Graphics::INativeTexture>& texture, const BV::GPUUploadableImage&,
                const Rendering::MultiplePlanesInfo&) const override {
        ++static_cast<FakeTexture&>(*texture).uploads;
    }
};

// Makes FakeTextures and logs a request before deciding whether to refuse it, so refused requests
// appear in created and made as well. The log is mutable because the interface's method is const.
class TextureResolver final : public Resolver {
public:
    BV::Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<BV::TextureBase>&,
                                                        Format) const override {
        return nullptr;
    }
    BV::Graphics::INativeTexture* createPlatformTexture(
        const Rendering::TextureCreationDescriptor& descriptor) const override {
        ++created;
        const auto* data = static_cast<const uint8_t*>(descriptor.data);
        // Which set of shared resources is current has to be noted at the moment of creation. The
        // construction test uses it to check that a new set is already current while its own
        // textures are being made.
        made.push_back({descriptor.textureType, descriptor.width, SharedResources::currentOrNull(),
                        data ? std::vector<uint8_t>(data, data + 4) : std::vector<uint8_t>{}});
        return refuseTextures ? nullptr : new FakeTexture(descriptor);
    }
    struct Made {
        uint32_t type, width;
        const SharedResources* current;
        std::vector<uint8_t> texel;
    };
    mutable std::vector<Made> made;
    Rendering::RenderObject* createMeshRenderObject() const override { return new Rendering::RenderObject(); }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType) const override { return nullptr; }
    const Rendering::ResolverCaps& getCaps() const override { return caps_.getCaps(); }
    // Process-wide like the back end's own: loads still on a worker may outlive the resolver.
    Rendering::IImageToTextureUploader* getImageToTextureUploader() const override {
        static FakeUploader uploader;
        return &uploader;
    }
    // When true, a texture request is logged and then answered with null. Set it after the
    // TextureBackend is constructed, since the predefined textures are made during that
    // construction.
    bool refuseTextures = false;
    mutable int created = 0;

private:
    Testing::FakeResolver caps_;
};

// The back end of one test: its resources are current and the lens's, uploads run at once
// (unless the queue is said to be gone).
struct TextureBackend {
    // queueAlive is declared first and so is ready before the others. The queue copies that shared
    // pointer and does not capture this, so a late job can still read the flag after the object is
    // gone. Returning false tells the storage that the job was not taken.
    TextureBackend() : resolver(std::make_shared<TextureResolver>()), resources(resolver), session(resources) {
        TextureStorage::setTextureLoadingQueue([alive = queueAlive](BV::Common::Task&& job) {
            if (!*alive)
                return false;
            job();
            return true;
        });
    }
    // An empty queue replaces the lambda, so that the process-wide hook does not carry over into
    // the next test.
    ~TextureBackend() { TextureStorage::setTextureLoadingQueue({}); }
    void stopQueue() { *queueAlive = false; }
    // Shared with the queue, which a load still on a worker may call after the test.
    std::shared_ptr<std::atomic<bool>> queueAlive = std::make_shared<std::atomic<bool>>(true);
    // The order matters in both directions: the resources are made from the resolver and the
    // session from the resources, and on destruction the session ends while its resources still
    // exist.
    std::shared_ptr<TextureResolver> resolver;
    SharedResources resources;
    SharedResources::Session session;
};

// A lens folder of images written by the project's writers, packed as ".lns" and opened.
struct ImageLens {
    // Builds a folder of test images and packs it into one archive. The images are 8x4, so width
    // and height cannot be confused. a.png and b.png have the same pixels, so tests tell them
    // apart by their load or texture and not by content.
    ImageLens() {
        std::vector<unsigned char> pixels(8 * 4 * 4, 0x80);
        BV::ImageFileWriter::Pixels image{pixels.data(), 8, 4, 8 * 4, BV::ImageFileWriter::PixelOrder::RGBA};
        folder.write("lens/placeholder.txt", "x");
        EXPECT_TRUE(BV::ImageFileWriter::writePng(folder.file("lens/a.png"), image, 6));
        EXPECT_TRUE(BV::ImageFileWriter::writePng(folder.file("lens/b.png"), image, 6));
        EXPECT_TRUE(BV::ImageFileWriter::writeJpeg(folder.file("lens/c.jpg"), image, 90));
        // Ten letters are no valid texture file. It serves the fallback test, where "d.png" is
        // absent, "d.pvr" is found in its place, and the failure comes from reading it instead of
        // from opening it.
        folder.write("lens/d.pvr", std::string(10, 'q'));
        // An 8x4 ETC2 RGB texture: two 4x4 blocks.
        BV::ImageIO::Testing::PvrSpec etc;
        etc.width = 8;
        etc.height = 4;
        // ETC2 RGB stores a 4x4 block in 8 bytes, so the two blocks of an 8x4 picture need 16.
        etc.blocks = BV::ImageIO::Testing::randomBytes(16, 7);
        const auto pvr = BV::ImageIO::Testing::makePvr(etc);
        folder.write("lens/e.pvr", std::string(pvr.begin(), pvr.end()));
        const std::string archive = folder.file("lens.lns");
        // A constructor has no result to report a failure with, and nothing after this point works
        // without the archive, so it throws.
        if (!BV::FileUtils::compressPathToLns(folder.file("lens"), archive))
            throw BV::Exception("packing failed");
        root = BV::ZFileSystem::adoptPath(archive);
        accessor = BV::FileUtils::getPathAccessor(root);
    }
    // The lens of `effect` (its id and delegates) when given.
    std::unique_ptr<Scene> makeScene(TextureBackend& backend, const Testing::FakeLensEffect* effect = nullptr) const {
        auto lens = effect ? LensContext::create(effect, root) : Testing::makeLens(0, root);
        // The lens keeps the address of the back end's resources, so the TextureBackend has to
        // outlive the scene; the tests declare it first.
        lens->sharedResources = &backend.resources;
        return std::make_unique<Scene>(lens);
    }
    QuorTesting::TempFolder folder;
    std::string root;
    std::shared_ptr<BV::ResourceAccessor> accessor;
};

// The lens root travels beside the bare name, so two lenses that both contain an "a.png" still
// name different files.
BV::IO::FileInfo lensFile(const Scene& scene, const std::string& name) {
    return BV::IO::FileInfo(name, scene.getLensContext()->lensRootPath, 0);
}

// Asks for a blocking load and then waits until the status is no longer Loading before it
// acquires, so the result is final. It is null when the load failed, so check it before
// dereferencing.
BV::Graphics::INativeTexture* loadedTexture(FileTextureProvider& provider) {
    provider.load(LoadHint::Blocking);
    QuorTesting::eventually([&] { return provider.getLoadStatus() != LoadStatus::Loading; });
    return provider.acquire().resource;
}

}  // namespace

TEST(Sampler, OrdersFieldByFieldWithUnorderedBordersPassingOn) {
    // Screen() and BilinearClamp() compare as equal, so the second write lands on the first entry
    // and the map keeps one key.
    std::map<Sampler, int> byState{{Sampler::Screen(), 1}};
    byState[Sampler::BilinearClamp()] = 2;
    EXPECT_EQ(byState.size(), 1u) << "equal values are one key";

    // Both directions are checked, since a strict ordering must put two differing samplers in
    // exactly one order. A comparison that skipped wrapModeW would turn them into the same map
    // key.
    Sampler repeatW = Sampler::TrilinearRepeat();
    repeatW.wrapModeW = WrapMode::Repeat;
    EXPECT_TRUE(Sampler::TrilinearRepeat() < repeatW);
    EXPECT_FALSE(repeatW < Sampler::TrilinearRepeat());

    Sampler a = Sampler::Screen(), b = Sampler::Screen();
    // NaN < 1 and 1 < NaN are both false, so the first component counts as equal, as do the two
    // pairs of zeros, and 0.2 < 0.5 in the alpha decides. Without passing on, a sampler with a NaN
    // border could match keys it differs from.
    a.borderColor = {NAN, 0.0f, 0.0f, 0.2f};
    b.borderColor = {1.0f, 0.0f, 0.0f, 0.5f};
    EXPECT_TRUE(a < b) << "a NaN component decides nothing; alpha does";
    EXPECT_FALSE(b < a);
    // With the other fields equal the flag decides, and false sorts before true.
    Sampler mip = Sampler::Screen();
    mip.mipmaps = true;
    EXPECT_TRUE(Sampler::Screen() < mip);
}

// Made with the new set current, the predefined textures first, in the back ends' order;
// a set made inside a session leaves the session's set current.
TEST(SharedResources, ConstructionMakesThePredefinedTexturesInOrder) {
    // The resolver lives outside the block, so its log outlasts the first set and can be continued
    // by a second one.
    auto resolver = std::make_shared<TextureResolver>();
    {
        SharedResources resources(resolver);
        // The log index is the creation order under test: first four textures of width 4 with the
        // texture types 0 to 3, then four of a single texel.
        ASSERT_EQ(resolver->made.size(), 8u);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(resolver->made[i].type, i);
            EXPECT_EQ(resolver->made[i].width, 4u);
        }
        // The solid ones: white, black, transparent white, transparent black.
        const std::vector<uint8_t> solids[] = {
            {0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0xFF}, {0xFF, 0xFF, 0xFF, 0}, {0, 0, 0, 0}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(resolver->made[4 + i].width, 1u);
            EXPECT_EQ(resolver->made[4 + i].texel, solids[i]) << i;
        }
        // Ties the enumeration to the creation order: asking for SolidBlack must give the second
        // of the four solid textures.
        EXPECT_EQ(
            static_cast<FakeTexture&>(*resources.getPredefinedNativeTexture(PredefinedTexture::SolidBlack)).firstTexel,
            solids[1]);
        EXPECT_EQ(resolver->made.size(), 8u) << "later requests make nothing";
        for (const auto& made : resolver->made)
            EXPECT_EQ(made.current, &resources);
        EXPECT_EQ(SharedResources::currentOrNull(), nullptr) << "current only while it is made";

        // The session holds resources as current. The nested constructor makes its own set current
        // while it works, so it has to put the session's set back afterwards.
        SharedResources::Session session(resources);
        auto other = std::make_shared<TextureResolver>();
        SharedResources nested(other);
        EXPECT_EQ(other->made.size(), 8u);
        EXPECT_EQ(SharedResources::currentOrNull(), &resources) << "the session stays";
    }
    EXPECT_EQ(SharedResources::currentOrNull(), nullptr);
    // Both sets used the same resolver, so its log now holds 8 textures from the first and 8 from
    // this one.
    SharedResources later(resolver);
    EXPECT_EQ(resolver->made.size(), 16u);
}

TEST(SharedResources, PredefinedTexturesAndPoolTrim) {
    TextureBackend backend;
    auto blank = backend.resources.getPredefinedNativeTexture(PredefinedTexture::Blank);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->getWidth(), 4u);
    // Opaque magenta in RGBA order. The transparent white checked below has full colour and zero
    // alpha instead.
    EXPECT_EQ(static_cast<FakeTexture&>(*blank).firstTexel, (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0xFF}));
    auto white = backend.resources.getPredefinedNativeTexture(PredefinedTexture::TransparentWhite);
    EXPECT_EQ(white->getWidth(), 1u);
    EXPECT_EQ(static_cast<FakeTexture&>(*white).firstTexel, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(backend.resources.getPredefinedNativeTexture(PredefinedTexture::TransparentWhite), white);
    // Eight predefined textures are made, so 8 is the first value past the end. It is refused with
    // an exception and not answered with some default texture.
    EXPECT_EQ(failureOf([&] { backend.resources.getPredefinedNativeTexture(static_cast<PredefinedTexture>(8)); }),
              "Out of range predefined texture requested");

    auto& pool = backend.resources.texturePool();
    TexturePoolKey key{16, 16, Format::RGBA8, 0, BV::Graphics::INativeTexture::MipmapMode::None};
    // Only the address is kept. Leaving the block releases held, which gives the texture back to
    // the pool instead of deleting it, so the next request with the same key gets the same
    // address.
    BV::Graphics::INativeTexture* first;
    {
        auto held = pool.get(key);
        first = held.get();
    }
    EXPECT_EQ(pool.get(key).get(), first) << "a returned texture is reused";
    TexturePoolKey hinted = key;
    hinted.hints = Rendering::TextureCreationHints::RenderTarget;
    EXPECT_NE(pool.get(hinted).get(), first) << "another key never takes it";

    // Holding all six at once forces the pool to supply six different textures; clearing the
    // vector then returns them together.
    std::vector<std::shared_ptr<BV::Graphics::INativeTexture>> many;
    for (int i = 0; i < 6; ++i)
        many.push_back(pool.get(key));
    many.clear();
    EXPECT_GE(pool.freeCount(), 6u);
    const auto capacity = pool.getCapacity();
    // Clearing the caches trims the free textures from at least 6 down to 3 and leaves the
    // capacity as it was, so the pool may fill up again later.
    backend.resources.clearCaches();
    EXPECT_EQ(pool.freeCount(), 3u);
    EXPECT_EQ(pool.getCapacity(), capacity);
}

// Checks when two providers share a load: for the same path, or within one lens for the same
// content hash, as long as neither asks for downscaling or turns the cache off.
TEST(FileTextureProvider, LoadsLensImagesSharingOneTexturePerFile) {
    TextureBackend backend;
    ImageLens lens;
    auto scene = lens.makeScene(backend);

    FileTextureProvider a(scene.get(), lensFile(*scene, "a.png"));
    // Asked before anything was loaded, so the constructor must already have read the picture's
    // dimensions from the file.
    EXPECT_EQ(a.getWidth(), 8u) << "the size is known from the header";
    EXPECT_EQ(a.getHeight(), 4u);
    auto* texture = loadedTexture(a);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(static_cast<FakeTexture*>(texture)->uploads, 1);
    EXPECT_EQ(static_cast<FakeTexture*>(texture)->descriptor.hints, Rendering::TextureCreationHints::DoNotAllocate);
    EXPECT_TRUE(a.toString().ends_with("aspect: 2.000000")) << a.toString();

    FileTextureProvider again(scene.get(), lensFile(*scene, "a.png"));
    // Comparing the futures proves sharing for the load itself; the equal texture on the next line
    // then follows from it.
    EXPECT_EQ(again.getFuture(), a.getFuture());
    EXPECT_EQ(loadedTexture(again), texture);

    FileTextureProvider downscaled(scene.get(), lensFile(*scene, "a.png"), true);
    EXPECT_NE(downscaled.getFuture(), a.getFuture()) << "a downscaling load is never shared";

    // One content hash shares across paths; without the cache flag it does not.
    FileTextureProvider hashedA(scene.get());
    // The hash has to be set before setFileInfo(), which is where the load is looked up or
    // started. hashedB names another file than hashedA and still gets its future, because the hash
    // decides here and not the path.
    hashedA.setHash(77);
    hashedA.setFileInfo(lensFile(*scene, "c.jpg"));
    FileTextureProvider hashedB(scene.get());
    hashedB.setHash(77);
    hashedB.setFileInfo(lensFile(*scene, "b.png"));
    EXPECT_EQ(hashedB.getFuture(), hashedA.getFuture());
    FileTextureProvider uncached(scene.get());
    uncached.setHash(77);
    // Hash and file are the same as hashedB's, so the cleared flag is the only reason for a
    // separate load.
    uncached.setUseCache(false);
    uncached.setFileInfo(lensFile(*scene, "b.png"));
    EXPECT_NE(uncached.getFuture(), hashedA.getFuture());
    EXPECT_NE(loadedTexture(hashedA), nullptr) << "JPEG";

    // A compressed texture: without a context that takes ETC2 blocks it is decoded on the
    // way; a missing ".png" falls back to the ".pvr" of the same name.
    for (const char* name : {"e.pvr", "e.png"}) {
        FileTextureProvider compressed(scene.get(), lensFile(*scene, name));
        auto* etc = static_cast<FakeTexture*>(loadedTexture(compressed));
        ASSERT_NE(etc, nullptr) << name;
        // RGBA8 in place of the file's ETC2 shows that the blocks were decoded before the upload.
        EXPECT_EQ(etc->descriptor.format, Format::RGBA8) << name;
        EXPECT_EQ(etc->descriptor.width, 8u) << name;
        EXPECT_EQ(etc->descriptor.height, 4u) << name;
        EXPECT_EQ(etc->uploads, 1) << name;
    }

    // Another lens declaring the same hash reads its own file.
    ImageLens otherLens;
    // A second archive with the same images under another root. The hash 77 is known already, but
    // only for the first lens, so this provider must start a load of its own.
    auto otherScene = otherLens.makeScene(backend);
    FileTextureProvider foreign(otherScene.get());
    foreign.setHash(77);
    foreign.setFileInfo(lensFile(*otherScene, "a.png"));
    EXPECT_NE(foreign.getFuture(), hashedA.getFuture());

    // The only holder of its load: a reload would start a new one.
    const int created = backend.resolver->created;
    // uncached does not share its load, so a needless reload could not hide behind a future
    // someone else holds and would show up as another created texture.
    uncached.setFileInfo(lensFile(*scene, "b.png"));
    EXPECT_EQ(backend.resolver->created, created) << "the same file again loads nothing";
}

// Switching a provider that has finished loading must drop the old future, otherwise it would go
// on reporting Loaded with the previous file's texture.
TEST(FileTextureProvider, AnotherFileAfterALoadReplacesItsTexture) {
    TextureBackend backend;
    ImageLens lens;
    auto scene = lens.makeScene(backend);
    FileTextureProvider provider(scene.get(), lensFile(*scene, "a.png"));
    auto* first = loadedTexture(provider);
    ASSERT_NE(first, nullptr);
    // Keeps a load of b.png alive to compare with: after the switch below, provider must have this
    // same future and texture.
    FileTextureProvider other(scene.get(), lensFile(*scene, "b.png"));
    auto* second = loadedTexture(other);
    ASSERT_NE(second, first);

    provider.setFileInfo(lensFile(*scene, "b.png"));
    EXPECT_EQ(provider.getFuture(), other.getFuture()) << "the new file's load, not the old one";
    EXPECT_EQ(loadedTexture(provider), second);
    EXPECT_EQ(provider.getLoadStatus(), LoadStatus::Loaded);
    // Only the new texture is listed; one left over from a.png would show up as a second entry.
    EXPECT_EQ(provider.getUnderlyingResources(), (std::vector<BV::Common::Resources::IResource*>{second}));
}

TEST(FileTextureProvider, ReleasedLoadsAreForgottenAndFailuresLeaveNoTexture) {
    TextureBackend backend;
    ImageLens lens;
    auto scene = lens.makeScene(backend);
    auto& storage = backend.resources.textureCache();
    const std::string path = lens.root + "/a.png";
    // The returned shared future is a temporary that ends with this statement. If the weak pointer
    // has expired on the next line, the cache itself kept no reference.
    std::weak_ptr<TextureStorage::TextureFuture> first = storage.getTexture(path, false);
    EXPECT_TRUE(first.expired()) << "the cache holds no strong reference";
    // As long as second holds the load, asking again returns that same load instead of starting
    // another.
    auto second = storage.getTexture(path, false);
    EXPECT_EQ(storage.getTexture(path, false), second);
    second->wait();

    // The failure already comes from the constructor, with the full path in its message, so a
    // scene that names an absent file fails before any loading is asked for.
    EXPECT_EQ(failureOf([&] { FileTextureProvider(scene.get(), lensFile(*scene, "missing.png")); }),
              "Unable to open file for texture loading " + lens.root + "/missing.png");

    // A ".png" that is absent falls back to the ".pvr" of the same name (here unreadable).
    EXPECT_EQ(failureOf([&] { storage.getTexture(lens.root + "/d.png", false); }).find("Unable to open"),
              std::string::npos);

    // From here on the queue turns jobs away, so the file is found but its load fails. The log
    // capture starts before the provider is made, so that no error escapes the count below.
    backend.stopQueue();
    BV::Testing::LogCapture log;
    FileTextureProvider failing(scene.get(), lensFile(*scene, "b.png"));
    failing.load(LoadHint::Blocking);
    EXPECT_EQ(failing.getLoadStatus(), LoadStatus::Idle) << "a failed load is not Loaded";
    // The texture is acquired twice. If the failure were reported on each acquisition, the count
    // of matching log entries would come out above 1.
    auto result = failing.acquire();
    EXPECT_EQ(result.resource, nullptr);
    EXPECT_EQ(failing.acquire().status, LoadStatus::Idle);
    int errors = 0;
    for (const auto& line : log.entries())
        errors += line.type == static_cast<unsigned>(BV::LogType::ERROR) &&
                  line.text.find("ResourceManager is already destroyed") != std::string::npos;
    EXPECT_EQ(errors, 1) << "reported once";
    EXPECT_TRUE(failing.getUnderlyingResources().empty());
}

TEST(FileTextureProvider, RefusedBackendTextureYieldsTheBlankTexture) {
    TextureBackend backend;
    ImageLens lens;
    auto scene = lens.makeScene(backend);
    // The blank texture exists since the back end was constructed, so refusing textures from the
    // next line on affects only the file's own texture.
    auto blank = backend.resources.getPredefinedNativeTexture(PredefinedTexture::Blank);
    backend.resolver->refuseTextures = true;
    FileTextureProvider provider(scene.get(), lensFile(*scene, "a.png"));
    // The size still comes from the file, so it is 8 although the texture shown afterwards is the
    // blank one, which is 4 wide.
    EXPECT_EQ(provider.getWidth(), 8u);
    EXPECT_EQ(loadedTexture(provider), blank.get());
}

TEST(FileTextureProvider, SceneRecordsRoundTripAndRefuseOutsideFiles) {
    TextureBackend backend;
    ImageLens lens;
    auto scene = lens.makeScene(backend);
    // Writes a record with the type name and whatever fill adds, then reads it back through the
    // scene reader. The cast gives null if the record produced another type.
    auto read = [&](const std::function<void(Serialization::BinarySerializer&)>& fill) {
        return std::dynamic_pointer_cast<FileTextureProvider>(
            Testing::readProviderRecord(scene.get(), [&](Serialization::BinarySerializer& w) {
                w.writeString("type", FileTextureProvider::typeNameString);
                fill(w);
            }));
    };
    auto legacy = read([](Serialization::BinarySerializer& w) {
        // A record that stores hash, name and location as separate fields. The lens-relative
        // location must resolve to the lens root, or the load below would not find a.png.
        w.writeUInt64("hash", 5);
        w.writeFilename("filename", "a.png");
        w.writeFileLocation("fileLocation", Serialization::FileLocation::LENS_RELATIVE);
    });
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->getHash(), 5u);
    EXPECT_EQ(legacy->getFileInfo().root, scene->getLensContext()->lensRootPath);
    EXPECT_NE(loadedTexture(*legacy), nullptr);

    // The writer refuses an absolute location, so the record's location is written as the
    // plain number it is stored as; the file named exists, so only the reader's refusal fails it.
    EXPECT_EQ(failureOf([&] {
                  read([&](Serialization::BinarySerializer& w) {
                      w.writeFilename("filename", lens.root + "/a.png");
                      w.writeUInt32("fileLocation", static_cast<uint32_t>(Serialization::FileLocation::ABSOLUTE));
                  });
              }),
              "Scene data may not name a file outside the lens or the engine resources");
    // Stepping out through a parent directory has to fail too. Which message it gives is left
    // open; the test only requires that something was thrown.
    EXPECT_NE(
        failureOf([&] { read([](Serialization::BinarySerializer& w) { w.writeFilename("filename", "../a.png"); }); }),
        "no failure");

    auto written = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("provider");
        legacy->write(&w);
        w.end();
    });
    Serialization::BinaryDeserializer back(written, scene.get());
    // The record holds only the relative name, so the reader needs the lens root to arrive at the
    // same file. The copy ending up with legacy's future confirms that it does.
    back.setBaseDirectoryPath(scene->getLensContext()->lensRootPath);
    back.begin("provider");
    auto copy = std::dynamic_pointer_cast<FileTextureProvider>(back.deserializeSerializable(nullptr));
    back.end();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getFileInfo().name, "a.png");
    EXPECT_EQ(copy->getFuture(), legacy->getFuture());
}

TEST(CameraTextureProvider, FollowsTheHostsFrame) {
    TextureBackend backend;
    auto lens = Testing::makeLens();
    // The resources are attached before the scene is made from the lens.
    lens->sharedResources = &backend.resources;
    Scene scene(lens);
    auto& provider = *scene.getCameraTextureProvider();
    EXPECT_EQ(scene.getCameraTextureProvider().get(), &provider);
    // Before the first frame there is no texture and no size, while the format and the transform
    // already have defaults, RGBA8 and the identity.
    EXPECT_EQ(provider.getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(provider.getWidth(), 0u);
    EXPECT_EQ(provider.getColorspace(), Format::RGBA8);
    EXPECT_EQ(provider.getTransform(), glm::mat3(1.0f));
    EXPECT_EQ(provider.acquire().resource, nullptr);

    // R32F and a transform of 2 differ from the defaults checked above, so a provider that failed
    // to take them from the frame would be noticed. The same picture serves as camera and
    // background.
    auto frame = [&](uint32_t width, uint32_t height) {
        Rendering::TextureCreationDescriptor d;
        d.width = width;
        d.height = height;
        d.format = Format::R32F;
        auto picture = std::make_shared<BV::TextureWithTransform>(std::make_shared<FakeTexture>(d), glm::mat3(2.0f));
        scene.updateCameraAndBackgroundTexture(picture, picture);
        return picture;
    };
    auto first = frame(64, 32);
    EXPECT_EQ(provider.getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(provider.acquire().resource, first->texture.get());
    EXPECT_EQ(provider.getWidth(), 64u);
    EXPECT_EQ(provider.getColorspace(), Format::R32F);
    EXPECT_EQ(provider.getTransform(), glm::mat3(2.0f));

    // A second provider on the same scene, made after the first frame. It is handed no frame
    // itself and must follow the scene's camera picture like the first one.
    CameraTextureProvider fromFile(&scene, true);
    frame(1280, 720);
    EXPECT_EQ(provider.getWidth(), 1280u) << "the next frame's size at once";
    EXPECT_FLOAT_EQ(fromFile.getAspect(), 1280.0f / 720.0f);
    EXPECT_EQ(fromFile.acquire().resource, provider.acquire().resource);
}

namespace {
// The host's side of the client interface: records what the lens asked for.
struct PickerHost final : BV::ClientInterfaceDelegate {
    struct Request {
        std::string lensId;
        BV::InterfaceControl control;
        BV::InterfaceAction action;
        bool faceFiltering;
    };
    // An absent key counts as no face filtering, so the value is read only when the data has it.
    // The requests stay in order, which lets tests check their number as well as their content.
    void performAction(const std::string& lensId, BV::InterfaceControl control, BV::InterfaceAction action,
                       const BV::ClientInterfaceData& data) override {
        const auto& key = BV::ClientInterfaceData::FaceFilteringEnabledKey();
        requests.push_back({lensId, control, action, data.has(key) && data.getValue(key).toBool()});
    }
    std::vector<Request> requests;
};

// The 1 as third coordinate makes the matrix's translation take effect. The third coordinate of
// the result is dropped without dividing, which holds for affine transforms.
glm::vec2 mapped(const glm::mat3& transform, glm::vec2 uv) {
    const glm::vec3 out = transform * glm::vec3(uv, 1.0f);
    return {out.x, out.y};
}

void expectNear(glm::vec2 actual, glm::vec2 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
}
}  // namespace

TEST(ImagePickerTextureProvider, ShowsThePictureTheHostHandsOver) {
    TextureBackend backend;
    ImageLens lens;
    auto host = std::make_shared<PickerHost>();
    Testing::FakeLensEffect effect;
    // The identifier is set before the scene is made; it must come back in the requests, and with
    // an empty one no request would be sent.
    effect.lensId = "lens-7";
    effect.clientInterface = host;
    auto scene = lens.makeScene(backend, &effect);
    auto& client = *scene->getSystem<Infrastructure::ClientInterfaceSystem>();
    // The host hands pictures over through the manager interface alone.
    BV::IExternalImageManager& manager = client;
    EXPECT_TRUE(manager.usesExternalImageApi());
    auto picker = std::make_shared<ImagePickerTextureProvider>(scene.get());
    int changes = 0;
    picker->setOnUpdateEvent(ImagePickerTextureProvider::Callback::element_type::fromNative([&] { ++changes; }));
    picker->setAutoShowImagePicker(true);

    // Before any picture: the 1x1 transparent white texture.
    EXPECT_EQ(picker->getLoadStatus(), LoadStatus::Loaded);
    // The width and height come from the predefined texture, so a material that uses the picker
    // has something valid to show before the user has chosen.
    EXPECT_EQ(picker->getWidth(), 1u);
    EXPECT_EQ(picker->getHeight(), 1u);
    EXPECT_EQ(picker->acquire().resource,
              backend.resources.getPredefinedNativeTexture(PredefinedTexture::TransparentWhite).get());
    ASSERT_EQ(host->requests.size(), 1u) << "the first acquisition shows the picker";
    EXPECT_EQ(host->requests[0].lensId, "lens-7");
    EXPECT_EQ(host->requests[0].control, BV::InterfaceControl::ImagePicker);
    EXPECT_EQ(host->requests[0].action, BV::InterfaceAction::Show);
    EXPECT_FALSE(host->requests[0].faceFiltering);
    // Neither this acquisition nor the one after hiding may show the picker again, so Hide is the
    // only new request.
    picker->acquire();
    picker->hideImagePicker();
    picker->acquire();
    ASSERT_EQ(host->requests.size(), 2u) << "shown at most once by itself";
    EXPECT_EQ(host->requests[1].action, BV::InterfaceAction::Hide);

    // A picked file: its size, untransformed.
    QuorTesting::TempFolder picked;
    // 6x2 is far from square, so an exchange of width and height cannot go unnoticed.
    std::vector<unsigned char> pixels(6 * 2 * 4, 0x40);
    BV::ImageFileWriter::Pixels image{pixels.data(), 6, 2, 6 * 4, BV::ImageFileWriter::PixelOrder::RGBA};
    ASSERT_TRUE(BV::ImageFileWriter::writePng(picked.file("photo.png"), image, 6));
    EXPECT_TRUE(manager.setExternalImage(picked.file("photo.png"), {0, 0, 0, 0}, 0));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picker->getWidth(), 6u);
    EXPECT_EQ(picker->getHeight(), 2u);
    EXPECT_EQ(picker->getTransform(), glm::mat3(1.0f));
    auto* texture = picker->acquire().resource;
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getWidth(), 6u);

    // A quarter turn exchanges width and height and turns about the centre.
    manager.setExternalImage(picked.file("photo.png"), {0, 0, 0, 0}, 1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(picker->getWidth(), 2u);
    EXPECT_EQ(picker->getHeight(), 6u);
    // The turn maps (u, v) to (1 - v, u): the centre stays where it is, and (1, 0.5) becomes (0.5,
    // 1).
    expectNear(mapped(picker->getTransform(), {0.5f, 0.5f}), {0.5f, 0.5f});
    expectNear(mapped(picker->getTransform(), {1.0f, 0.5f}), {0.5f, 1.0f});
    // Mirror bits: the second axis for bit 2, the first for bit 3; with turns, the turn
    // comes first and the mirror after it.
    struct OrientationCase {
        int code;
        glm::vec2 from, to;
    };
    // Codes are turns plus mirrors. Code 5 is one turn and the mirror of 4: (0.2, 0.1) turns to
    // (0.9, 0.2), then v is mirrored to give (0.9, 0.8). Code 11 is three turns, through (0.9,
    // 0.2) and (0.8, 0.9) to (0.1, 0.8), then the mirror of 8 in u gives (0.9, 0.8).
    for (const OrientationCase& c :
         {OrientationCase{4, {0.25f, 0.25f}, {0.25f, 0.75f}}, OrientationCase{8, {0.25f, 0.25f}, {0.75f, 0.25f}},
          OrientationCase{5, {0.2f, 0.1f}, {0.9f, 0.8f}}, OrientationCase{9, {0.2f, 0.1f}, {0.1f, 0.2f}},
          OrientationCase{7, {0.2f, 0.1f}, {0.1f, 0.2f}}, OrientationCase{11, {0.2f, 0.1f}, {0.9f, 0.8f}}}) {
        SCOPED_TRACE(c.code);
        manager.setExternalImage(picked.file("photo.png"), {0, 0, 0, 0}, c.code);
        expectNear(mapped(picker->getTransform(), c.from), c.to);
    }
    // Two updates before the loop and six within it; a repeated path still counts as a new
    // picture.
    EXPECT_EQ(changes, 8);
    changes = 2;  // the counts below continue from the quarter turn

    // A picture in memory: uploaded, seen through the vertical flip.
    auto memory = std::make_shared<BV::ImageObjC>(3, 5, BV::ColorSpace::RGB, true);
    // Only the first pixel is set, because the fake texture keeps no more than its first four
    // bytes. Its three different values would also reveal swapped channels.
    memory->data[0] = 10;
    memory->data[1] = 20;
    memory->data[2] = 30;
    manager.setExternalImage(std::shared_ptr<const BV::ImageObjC>(memory), {0, 0, 0, 0}, 0);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(picker->getWidth(), 3u);
    EXPECT_EQ(picker->getHeight(), 5u);
    // glm takes the columns, so this reads u' = u and v' = 1 - v.
    EXPECT_EQ(picker->getTransform(), glm::mat3({1, 0, 0}, {0, -1, 0}, {0, 1, 1}));
    auto* uploaded = static_cast<FakeTexture*>(picker->acquire().resource);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->firstTexel, (std::vector<uint8_t>{10, 20, 30, 255})) << "RGB gains an opaque alpha";
    EXPECT_NE(failureOf([&] { manager.setExternalImage(std::shared_ptr<const BV::ImageObjC>(), {}, 0); }),
              "no failure");
    EXPECT_EQ(picker->acquire().resource, uploaded) << "a refused picture keeps the last one";
}

TEST(ImagePickerTextureProvider, RequestsNeedALiveHostAndObserversLeaveWithTheProvider) {
    TextureBackend backend;
    ImageLens lens;
    auto host = std::make_shared<PickerHost>();
    // Two ways to have nobody to ask: a lens without a host, and one whose host gives an empty
    // lens identifier. perform() answers false without throwing, and the host hears of neither, as
    // the later count of one request confirms.
    EXPECT_FALSE(lens.makeScene(backend)->getSystem<Infrastructure::ClientInterfaceSystem>()->perform(
        BV::InterfaceControl::ImagePicker, BV::InterfaceAction::Show))
        << "no host";
    Testing::FakeLensEffect anonymous;
    anonymous.lensId = "";
    anonymous.clientInterface = host;
    EXPECT_FALSE(lens.makeScene(backend, &anonymous)
                     ->getSystem<Infrastructure::ClientInterfaceSystem>()
                     ->perform(BV::InterfaceControl::ImagePicker, BV::InterfaceAction::Show))
        << "no lens identifier";
    Testing::FakeLensEffect effect;
    effect.lensId = "lens";
    effect.clientInterface = host;
    auto scene = lens.makeScene(backend, &effect);
    auto& client = *scene->getSystem<Infrastructure::ClientInterfaceSystem>();
    EXPECT_TRUE(client.perform(BV::InterfaceControl::ImagePicker, BV::InterfaceAction::Show));
    // The width identifies the picture, so a picker's getWidth() tells which one it heard of last.
    const auto pictureOf = [](int width) {
        return std::shared_ptr<const BV::ImageObjC>(
            std::make_shared<BV::ImageObjC>(width, 2, BV::ColorSpace::RGB, true));
    };
    {
        ImagePickerTextureProvider picker(scene.get());
        // Acquiring is enough to make the picker observe the host's pictures. The single request
        // on record is the direct perform() above, since automatic showing is off by default.
        picker.acquire();
        EXPECT_EQ(host->requests.size(), 1u) << "no automatic showing unless asked for";
        ASSERT_TRUE(client.setExternalImage(pictureOf(3), {0, 0, 0, 0}, 0));
        EXPECT_EQ(picker.getWidth(), 3u) << "an acquired picker hears the host's pictures";
        // Registers the picker a second time by hand. If registrations were counted, the one stop
        // below would leave it observing and the 4-wide picture would get through.
        client.addExternalImageObserver(&picker);
        picker.stopObservingExternalImageUpdate();
        ASSERT_TRUE(client.setExternalImage(pictureOf(4), {0, 0, 0, 0}, 0));
        EXPECT_EQ(picker.getWidth(), 3u) << "observers are a set: one stop ends a second registration too";
        // Observing again, so that the block ends with the picker still registered: its destructor
        // has to take it off the list before the 5-wide picture is handed over.
        picker.startObservingExternalImageUpdate();
    }
    EXPECT_TRUE(client.setExternalImage(pictureOf(5), {0, 0, 0, 0}, 0)) << "the provider left with its destruction";
    EXPECT_NE(failureOf([&] {
                  client.setExternalImage("/nowhere.png", {0, 0, 0, 0}, 0);
              }),
              "no failure")
        << "a picture that cannot be read is refused";
    // host is the last owner of the delegate. The effects only refer to it and do not keep it
    // alive, so perform() now finds nobody to ask.
    host.reset();
    EXPECT_FALSE(client.perform(BV::InterfaceControl::ImagePicker, BV::InterfaceAction::Show))
        << "the host's delegate is gone";

    // Scene records keep the flag; a record without it leaves it off.
    auto roundTrip = [&](const std::function<void(Serialization::BinarySerializer&)>& fill) {
        return std::dynamic_pointer_cast<ImagePickerTextureProvider>(Testing::readProviderRecord(scene.get(), fill));
    };
    auto bare = roundTrip([](auto& w) { w.writeString("type", ImagePickerTextureProvider::typeNameString); });
    ASSERT_TRUE(bare) << "the type factory makes it";
    EXPECT_FALSE(bare->getAutoShowImagePicker());
    // The flag is turned on because off is the default; only a value that differs from it can show
    // that writing and reading carry the flag.
    bare->setAutoShowImagePicker(true);
    auto copy = roundTrip([&](auto& w) { bare->write(&w); });
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->getAutoShowImagePicker());
    EXPECT_EQ(copy->toString(), "ImagePickerTextureProvider autoShowImagePicker: true");
}

// ---- the face image picker: the client interface system's landmark search, the face
// texture and the provider that routes the picked picture between them ----

namespace {
// The face tracker behind the still-image landmark detector: records what it is asked
// and answers the landmarks a test sets.
struct RecordingFaceTracker final : BV::IFaceOnImageTracker {
    // A mesh is made only when the request carries a version of 0 or more, and it repeats that
    // version, so a test can read from the answer what the system asked for. The landmarks are
    // whatever the test put in answer, empty by default.
    BV::FaceOnImageResult track(const BV::ImageObjC& image, const BV::FaceOnImageRequest& request) override {
        requests.push_back(request);
        imageSizes.emplace_back(image.width, image.height);
        BV::FaceOnImageResult result;
        result.landmarks = answer;
        if (request.faceMeshVersion >= 0) {
            result.baseFaceMesh = std::make_shared<BV::BaseFaceMesh>();
            result.baseFaceMesh->version = request.faceMeshVersion;
        }
        return result;
    }
    bool areResourcesReady() const override { return ready; }
    std::vector<BV::FaceOnImageRequest> requests;
    std::vector<std::pair<int, int>> imageSizes;
    BV::Landmarks answer;
    bool ready = true;
};

// Installs a recording tracker for the detectors made while it lives.
struct FaceTrackerInstalled {
    // The factory ignores its arguments and gives the same tracker to whichever detector asks. It
    // holds a copy of the shared pointer, so a detector made from it can go on using the tracker
    // after this object has gone.
    FaceTrackerInstalled() {
        BV::FaceLandmarksDetectorOnImage::registerTrackerFactory([t = tracker](auto, auto) { return t; });
    }
    // Detectors made earlier keep their tracker; this only ends the process-wide registration so
    // that later tests do not get it.
    ~FaceTrackerInstalled() { BV::FaceLandmarksDetectorOnImage::registerTrackerFactory({}); }
    std::shared_ptr<RecordingFaceTracker> tracker = std::make_shared<RecordingFaceTracker>();
};

// A grey PNG of the given size in the folder; its path.
std::string pickedPicture(QuorTesting::TempFolder& folder, const std::string& name, int width, int height) {
    // Grey takes one byte per pixel, so the row stride equals the width. The cast comes before the
    // multiplication, so the size is computed in size_t and not in int.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height, 0x60);
    BV::ImageFileWriter::Pixels image{pixels.data(), width, height, static_cast<std::size_t>(width),
                                      BV::ImageFileWriter::PixelOrder::Gray};
    EXPECT_TRUE(BV::ImageFileWriter::writePng(folder.file(name), image, 1));
    return folder.file(name);
}

// Hears of picked pictures, noting whether the landmarks were already stored.
struct LandmarksSeenFirst final : BV::IExternalImageObserver {
    explicit LandmarksSeenFirst(Infrastructure::ClientInterfaceSystem& system) : system(system) {}
    // The test registers this observer itself, so there is nothing to do on starting. Stops are
    // counted, because the system calls for one when it goes away with observers left.
    void startObservingExternalImageUpdate() override {}
    void stopObservingExternalImageUpdate() override { ++stopped; }
    void onExternalImageUpdate(const std::string&, const FaceRect&, int) override { note(); }
    void onExternalImageUpdate(const std::shared_ptr<const BV::ImageObjC>&, const FaceRect&, int) override { note(); }
    // Asks the system during the notification itself, so true is recorded only if the landmarks
    // were stored before observers were told.
    void note() { seen.push_back(system.getExternalImageLandmarks().has_value()); }
    Infrastructure::ClientInterfaceSystem& system;
    std::vector<bool> seen;
    int stopped = 0;
};

// The values are pixels up to 400, so the tolerance is wider than the one for texture coordinates.
// The label tells which case of the loop failed.
void expectRect(const BV::Rect<float>& actual, const BV::Rect<float>& expected, const std::string& label) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << label;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << label;
    EXPECT_NEAR(actual.width, expected.width, 1e-3f) << label;
    EXPECT_NEAR(actual.height, expected.height, 1e-3f) << label;
}
}  // namespace

TEST(ClientInterfaceSystem, PickedPicturesAreSearchedForTheirFaceBeforeObserversHear) {
    TextureBackend backend;
    ImageLens lens;
    auto scene = lens.makeScene(backend);
    // Has to come before the first picture, since that is when the system makes its detector and
    // with it asks the factory for a tracker.
    FaceTrackerInstalled installed;
    auto& tracker = *installed.tracker;
    auto& client = *scene->getSystem<Infrastructure::ClientInterfaceSystem>();
    EXPECT_TRUE(client.usesExternalImageApi());
    EXPECT_FALSE(client.areResourcesReady()) << "no detector before the first picture or request";
    EXPECT_FALSE(client.getExternalImageLandmarks());
    LandmarksSeenFirst observer(client);
    client.addExternalImageObserver(&observer);

    // The host's rectangle, normalised (by the turned size for odd orientations) and
    // flipped to rows from the top, reaches the tracker in pixels of the upright picture.
    QuorTesting::TempFolder folder;
    const std::string picture = pickedPicture(folder, "wide.png", 400, 200);
    // rect is what the host sends: x, y, width and height, with y counted from the bottom. pixels
    // is the same area as the tracker should get it, with y from the top of the upright picture.
    struct Case {
        BV::IExternalImageObserver::FaceRect rect;
        int orientation;
        BV::Rect<float> pixels;
    };
    // Traced for {100, 20, 200, 100}: divided by 400x200 it is (0.25, 0.1, 0.5, 0.5), and the flip
    // gives y = 1 - 0.1 - 0.5 = 0.4, so 80 pixels. With orientation 1 the divisor is 200x400,
    // giving y = 0.05 and height 0.25, and 1 - 0.05 - 0.25 = 0.7 of 400 is 280. The last row is
    // taken as normalised already: 1 - 1 - 1.0001 = -1.0001, or -200.02 of 200 rows.
    const Case cases[] = {
        {{0.25f, 0.5f, 0.5f, 0.25f}, 0, {100, 50, 200, 50}},     // normalised already: (0.25, 0.25, 0.5, 0.25)
        {{100, 20, 200, 100}, 0, {100, 80, 200, 100}},           // (0.25, 0.4, 0.5, 0.5)
        {{100, 20, 200, 100}, 1, {100, 280, 200, 100}},          // (0.5, 0.7, 1.0, 0.25) of a 200x400 picture
        {{10, 10, 0, 50}, 0, {0, 0, 400, 200}},                  // no area: the whole picture
        {{5, 5, -3, 4}, 0, {0, 0, 400, 200}},                    // a negative size too
        {{1, 1, 1, 1.0001f}, 0, {400, -200.02f, 400, 200.02f}},  // area not above 1.0001: normalised
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(client.setExternalImage(picture, c.rect, c.orientation));
        ASSERT_FALSE(tracker.requests.empty());
        const auto label =
            std::to_string(c.rect[0]) + "," + std::to_string(c.rect[2]) + " o" + std::to_string(c.orientation);
        expectRect(tracker.requests.back().facePixels, c.pixels, label);
        // The picture itself is passed on unturned, as the 400x200 size below shows even for
        // orientation 1; the tracker is told the orientation instead.
        EXPECT_EQ(tracker.requests.back().imageTransform, c.orientation);
        EXPECT_EQ(tracker.requests.back().faceRotation, 0);
        EXPECT_EQ(tracker.imageSizes.back(), (std::pair<int, int>{400, 200}));
    }
    // What is asked for before the mesh is wanted: mask 0x0D and mesh version -1.
    // setFaceMeshRequirements(true) further down changes them to 0xDD and 3.
    EXPECT_EQ(tracker.requests.back().requirementMask, 0x0Du);
    EXPECT_EQ(tracker.requests.back().faceMeshVersion, -1);
    EXPECT_EQ(observer.seen, std::vector<bool>(std::size(cases), true)) << "landmarks are kept before observers hear";

    // Once the mesh is asked for, every picture is searched for it too; in memory as from a file.
    tracker.answer.points = {{1, 2}, {3, 4}};
    client.setFaceMeshRequirements(true);
    auto memory = std::make_shared<BV::ImageObjC>(30, 10, BV::ColorSpace::RGBA, true);
    ASSERT_TRUE(client.setExternalImage(std::shared_ptr<const BV::ImageObjC>(memory), {0, 0, 0, 0}, 0));
    EXPECT_EQ(tracker.requests.back().requirementMask, 0xDDu);
    EXPECT_EQ(tracker.imageSizes.back(), (std::pair<int, int>{30, 10}));
    ASSERT_TRUE(client.getExternalImageLandmarks());
    EXPECT_EQ(client.getExternalImageLandmarks()->points.size(), 2u);
    // Two levels can be empty here: the outer value, when no mesh was stored, and the mesh pointer
    // inside it. Both are checked before the version is read.
    ASSERT_TRUE(client.getExternalBaseFaceMesh() && *client.getExternalBaseFaceMesh());
    EXPECT_EQ((*client.getExternalBaseFaceMesh())->version, 3);

    // A picture that cannot be read changes nothing and reaches nobody.
    const std::size_t told = observer.seen.size();
    // The picture is refused with an exception before the search, so the two landmarks of the
    // previous picture must still be there and the observer must not have been told.
    EXPECT_NE(failureOf([&] { client.setExternalImage(folder.file("missing.png"), {0, 0, 0, 0}, 0); }), "no failure");
    EXPECT_EQ(observer.seen.size(), told);
    EXPECT_EQ(client.getExternalImageLandmarks()->points.size(), 2u);
    // The system answers for its detector, so the tracker's readiness shows through once a
    // detector exists.
    tracker.ready = false;
    EXPECT_FALSE(client.areResourcesReady());

    // Observers still registered when the scene goes (image pickers that scripts or assets
    // keep) are told to stop, so that they never reach back into the gone system.
    EXPECT_EQ(observer.stopped, 0);
    // The observer is still alive here, and so is its reference to the system, but nothing may
    // call it after this line. Going away, the scene tells it once to stop.
    scene.reset();
    EXPECT_EQ(observer.stopped, 1);
}

// The still-picture face search reads the engine's experiments, as the camera's face tracking does.
TEST(ClientInterfaceSystem, TheFaceSearchGetsTheEnginesExperiments) {
    // Its answers do not matter; only the identity of the object is compared at the end.
    struct NoExperiments final : BV::Experiment::ExperimentProvider {
        std::string getString(const std::string&, const std::string&) const override { return {}; }
    };
    auto* engine = BV::BrevantCoreContext::getContext(true);
    // The engine context is process-wide, so its provider is remembered here and put back once the
    // scene has gone.
    const auto before = engine->getSharedExperimentProvider();
    const auto experiments = std::make_shared<NoExperiments>();
    engine->setExperimentProvider(experiments);
    std::shared_ptr<BV::Experiment::ExperimentProvider> given;
    const auto tracker = std::make_shared<RecordingFaceTracker>();
    // The factory captures given by reference, so it has to be unregistered before this function
    // returns. The provider is noted when a detector is made, not when the factory is registered.
    BV::FaceLandmarksDetectorOnImage::registerTrackerFactory([&given, tracker](auto provider, auto) {
        given = provider;
        return tracker;
    });
    {
        TextureBackend backend;
        ImageLens lens;
        auto scene = lens.makeScene(backend);
        // Asking for the mesh makes the detector without needing a picture, which is enough to
        // have the factory called with the provider.
        scene->getSystem<Infrastructure::ClientInterfaceSystem>()->requestFaceMesh();
    }
    BV::FaceLandmarksDetectorOnImage::registerTrackerFactory({});
    engine->setExperimentProvider(before);
    EXPECT_EQ(given, experiments);
}

TEST(FaceTextureProvider, CropsThePickedPictureAroundTheHostsFaceRectangle) {
    TextureBackend backend;
    ImageLens lens;
    auto scene = lens.makeScene(backend);
    QuorTesting::TempFolder folder;
    // The picked picture lies outside the lens, so it is named by its full path with an empty
    // root. The last argument asks for downscaling, as for other picked photos it would not be
    // shared with another load.
    auto picked = std::make_shared<FileTextureProvider>(
        scene.get(), BV::IO::FileInfo(pickedPicture(folder, "face.png", 1000, 500), "", 2), true);

    FaceTextureProvider face(scene.get(), true);
    EXPECT_EQ(face.getScale(), glm::vec2(1.0f)) << "made in code: no legacy scale";
    EXPECT_EQ(face.getWidth(), 512u);
    EXPECT_EQ(face.getHeight(), 512u);
    EXPECT_EQ(face.getAspect(), 1.0f);
    EXPECT_EQ(face.getLoadStatus(), LoadStatus::Idle) << "no face yet";
    // A provider answers to its base types as well as to its own name, but not to the name of a
    // different kind of provider.
    for (const char* name : {"Provider", "ScriptObject", "TextureProvider", "Provider.FaceTextureProvider"})
        EXPECT_TRUE(face.isOfType(name)) << name;
    EXPECT_FALSE(face.isOfType("Provider.ImagePickerTextureProvider"));

    // (100, 50, 200, 200) in a 1000x500 picture: centre (0.2, 0.3), face scale 0.2.
    face.setExternalImageProvider(picked, {100, 50, 200, 200}, glm::mat3(1.0f));
    EXPECT_TRUE(face.usesExternalImage());
    EXPECT_TRUE(face.hasFace());
    // The new crop is not visible here yet; the acquire() on the next line does the load that
    // brings the texture transform up to date.
    EXPECT_EQ(face.getTransform(), glm::mat3(1.0f)) << "the texture transform follows at the next load";
    EXPECT_EQ(face.acquire().resource, loadedTexture(*picked)) << "the picture's own texture, lent";
    // From the rectangle: the centre is ((100 + 100) / 1000, (50 + 100) / 500) = (0.2, 0.3), and
    // the face scale is 200 / 1000 = 0.2. The middle of the crop must land on that centre.
    expectNear(mapped(face.getTransform(), {0.5f, 0.5f}), {0.2f, 0.3f});
    // 2.4 face scales across, square in pixels: half the side is 0.24 wide and 0.48 high.
    expectNear(mapped(face.getTransform(), {1.0f, 0.5f}), {0.44f, 0.3f});
    // Half the side is 2.4 * 0.2 / 2 = 0.24 of the width, or 240 pixels. That is 0.48 of the 500
    // rows, so the upper edge lies at 0.3 + 0.48 = 0.78.
    expectNear(mapped(face.getTransform(), {0.5f, 1.0f}), {0.2f, 0.78f});
    EXPECT_EQ(face.getWidth(), 512u) << "whatever the picture's size";
    EXPECT_EQ(face.getLoadStatus(), LoadStatus::Loaded);

    // Already normalised rectangles, the offset adjustment and the image's transform.
    face.setLegacyScale();
    face.setAdjustOffsetMax({0.2f, 0.1f});
    face.setAdjustOffset(1);
    // A value other than zero, so that the check after the next picture can show it being reset.
    face.setOffset({0.3f, 0.3f});
    // A quarter turn about the centre: (u, v) -> (1 - v, u).
    const glm::mat3 quarterTurn({0, 1, 0}, {-1, 0, 0}, {1, 0, 1});
    face.setExternalImageProvider(picked, {0.1f, 0.1f, 0.2f, 0.4f}, quarterTurn);
    EXPECT_EQ(face.getOffset(), glm::vec2(0.0f)) << "a rectangle has no head turn";
    // The rectangle's own centre is (0.2, 0.3). With the offset adjustment on, the expected point
    // is (0.2, 0.4), so y has moved by 0.1 while x has not. The quarter turn then takes it to (1 -
    // 0.4, 0.2) = (0.6, 0.2).
    expectNear(mapped(face.getFaceTransform(), {0.5f, 0.5f}), mapped(quarterTurn, {0.1f + 0.1f, 0.1f * 2.0f + 0.2f}));

    // Another region than the head's centre keeps the last crop, turned once more.
    const glm::mat3 before = face.getFaceTransform();
    face.setFaceRegion(FaceRegion::nose);
    face.setExternalImageProvider(picked, {100, 50, 200, 200}, quarterTurn);
    // The new turn stands on the left, so it is applied after the old crop. The rectangle passed
    // along has no influence, which the exact comparison of the matrices shows.
    EXPECT_EQ(face.getFaceTransform(), quarterTurn * before);

    EXPECT_EQ(failureOf([&] { face.setAdjustOffset(2); }), "Invalid OffsetAdjustType");
    EXPECT_EQ(face.getAdjustOffset(), OffsetAdjustType::AdjustOffset);
    // Sets up an offset whose fate differs between the two calls that follow: -1 is stored and
    // leaves it alone, 0 clears it.
    face.setOffset({0.1f, 0.1f});
    face.setAdjustOffset(-1);
    EXPECT_EQ(static_cast<int32_t>(face.getAdjustOffset()), -1) << "only 2 and above are refused";
    EXPECT_EQ(face.getOffset(), glm::vec2(0.1f)) << "and only the legacy type resets the offset";
    face.setAdjustOffset(0);
    EXPECT_EQ(face.getOffset(), glm::vec2(0.0f)) << "the legacy type resets the offset";

    // Passing no provider withdraws the picture: the face is gone, the status returns to Idle, and
    // the camera takes over as the source.
    face.setExternalImageProvider(nullptr, {}, glm::mat3(1.0f));
    EXPECT_FALSE(face.usesExternalImage());
    EXPECT_EQ(face.getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(face.getSubProvider(), std::static_pointer_cast<TextureProvider>(scene->getCameraTextureProvider()))
        << "without a picture: the camera picture";
    face.setInputTexture(std::make_shared<Primitives::Texture>(scene.get(), picked));
    EXPECT_EQ(face.getSubProvider(), picked) << "a given texture comes first";
}

TEST(FaceImagePickerTextureProvider, ShowsTheFaceOfThePickedPictureOrTheWholePicture) {
    TextureBackend backend;
    ImageLens lens;
    auto host = std::make_shared<PickerHost>();
    Testing::FakeLensEffect effect;
    effect.lensId = "lens-9";
    effect.clientInterface = host;
    auto scene = lens.makeScene(backend, &effect);
    // In place before the first picture, because the landmarks read further down come from this
    // tracker's answer.
    FaceTrackerInstalled installed;
    // Pixels of a 40x80 picture. Divided by that size they are (10/40, 20/80) = (0.25, 0.25) and
    // (30/40, 40/80) = (0.75, 0.5), the coordinates expected once the crop is off.
    installed.tracker->answer.points = {{10, 20}, {30, 40}};
    installed.tracker->answer.size = {40, 80};
    auto& client = *scene->getSystem<Infrastructure::ClientInterfaceSystem>();
    auto picker = std::make_shared<FaceImagePickerTextureProvider>(scene.get());
    int changes = 0;
    picker->setOnUpdateEvent(ImagePickerTextureProvider::Callback::element_type::fromNative([&] { ++changes; }));

    picker->showImagePicker();
    ASSERT_EQ(host->requests.size(), 1u);
    EXPECT_TRUE(host->requests[0].faceFiltering) << "the host's picker filters for faces";
    EXPECT_EQ(picker->getWidth(), 1u) << "transparent white until a picture comes";
    EXPECT_FALSE(picker->getFaceTexture());
    // Off and on again: if either step made a face texture, there would be one without a picture
    // to crop.
    picker->setCropToFace(false);
    picker->setCropToFace(true);
    EXPECT_FALSE(picker->getFaceTexture()) << "before a picture the switch only changes the flag";
    EXPECT_EQ(
        picker->toString(),
        "FaceImagePickerTextureProvider cropToFace: true, faceRect: vec4(0.000000, 0.000000, 0.000000, 0.000000)");

    QuorTesting::TempFolder folder;
    const std::string path = pickedPicture(folder, "portrait.png", 1000, 500);
    // By the time this returns, the landmarks are stored, the picker has been told, the face
    // texture exists and points at the picture, and the update callback has run once.
    ASSERT_TRUE(client.setExternalImage(path, {100, 50, 200, 200}, 0));
    EXPECT_EQ(changes, 1);
    const auto face = picker->getFaceTexture();
    ASSERT_TRUE(face) << "the first picture makes the face texture";
    EXPECT_EQ(face->getScale(), glm::vec2(0.625f)) << "with the legacy scale";
    EXPECT_EQ(picker->getFaceRect(), (BV::IExternalImageObserver::FaceRect{100, 50, 200, 200}));
    EXPECT_EQ(picker->getWidth(), 512u);
    EXPECT_EQ(picker->getHeight(), 512u);
    ASSERT_TRUE(picker->getExternalImageProvider());
    // No second texture is made for the crop. It lies entirely in the transform, and 512x512 is
    // only the size the face texture reports.
    EXPECT_EQ(picker->acquire().resource, picker->getExternalImageProvider()->acquire().resource)
        << "the crop lends the picture's texture";
    expectNear(mapped(picker->getTransform(), {0.5f, 0.5f}), {0.2f, 0.3f});
    EXPECT_EQ(picker->getFaceLandmarks().points.size(), 2u) << "the landmarks found on the picture";
    EXPECT_TRUE(picker->getFaceLandmarksCoords().empty()) << "the crop's own, from the rectangle";

    // The whole picture with the orientation's transform, and back.
    picker->setCropToFace(false);
    // With the switch off, the size and the transform come from the picture itself and no longer
    // from the face texture.
    EXPECT_EQ(picker->getWidth(), 1000u);
    EXPECT_EQ(picker->getHeight(), 500u);
    EXPECT_EQ(picker->getTransform(), glm::mat3(1.0f));
    // The landmarks as texture coordinates of the picture (v up).
    EXPECT_EQ(picker->getFaceLandmarksCoords(), (std::vector<glm::vec2>{{0.25f, 0.25f}, {0.75f, 0.5f}}));
    picker->setCropToFace(true);
    EXPECT_EQ(picker->getWidth(), 512u);

    // A second picture reuses the face texture; a face texture given by script is pointed at it at once.
    ASSERT_TRUE(client.setExternalImage(path, {0.25f, 0, 0, 0}, 0));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(picker->getFaceTexture(), face);
    picker->setFaceTexture(nullptr);
    EXPECT_EQ(picker->getFaceTexture(), face) << "null is ignored";
    auto other = std::make_shared<FaceTextureProvider>(scene.get(), true);
    // other has never been given a picture by the test, so usesExternalImage() being true right
    // afterwards means that the picker passed on its current one.
    picker->setFaceTexture(other);
    EXPECT_TRUE(other->usesExternalImage());
    EXPECT_EQ(picker->getFaceTexture(), other);
    EXPECT_EQ(picker->getWidth(), 512u);

    // The face mesh: the callback runs once, on the first update with the resources ready.
    int meshes = 0;
    // Readiness is withdrawn first, so the callback has to wait. update() looks at the readiness
    // each time; the third call must not run the callback again, because it is used up by the
    // second.
    installed.tracker->ready = false;
    picker->requestFaceMesh([&] { ++meshes; });
    picker->update();
    EXPECT_EQ(meshes, 0);
    installed.tracker->ready = true;
    picker->update();
    picker->update();
    EXPECT_EQ(meshes, 1);

    picker->getFaceTexture();
    // These fractions are exact in binary, so the text below shows them without rounding.
    ASSERT_TRUE(client.setExternalImage(path, {0.25f, 0.5f, 0.125f, 0.25f}, 0));
    EXPECT_EQ(
        picker->toString(),
        "FaceImagePickerTextureProvider cropToFace: true, faceRect: vec4(0.250000, 0.500000, 0.125000, 0.250000)");
}

TEST(FaceImagePickerTextureProvider, SceneRecordsKeepTheSwitchAndTheFaceTexture) {
    TextureBackend backend;
    ImageLens lens;
    auto scene = lens.makeScene(backend);
    // Returns the base type, so that the same helper serves for records of the picker and of the
    // face texture; callers cast to the type they expect.
    auto roundTrip = [&](const std::function<void(Serialization::BinarySerializer&)>& fill) {
        return Testing::readProviderRecord(scene.get(), fill);
    };
    auto bare = std::dynamic_pointer_cast<FaceImagePickerTextureProvider>(
        roundTrip([](auto& w) { w.writeString("type", FaceImagePickerTextureProvider::typeNameString); }));
    ASSERT_TRUE(bare) << "the type factory makes it";
    EXPECT_TRUE(bare->getCropToFace());
    EXPECT_FALSE(bare->getFaceTexture()) << "no face texture until the first picture";

    auto face = std::make_shared<FaceTextureProvider>(scene.get(), true);
    // 0.5 and 0.75 differ from the 1 of a face texture made in code and from the legacy 0.625, so
    // neither default can pass for the value read back.
    face->setScale({0.5f, 0.75f});
    bare->setFaceTexture(face);
    // This flag and the next are set against their defaults, true and false, so a field lost in
    // writing or reading would be noticed.
    bare->setCropToFace(false);
    bare->setAutoShowImagePicker(true);
    auto copy = std::dynamic_pointer_cast<FaceImagePickerTextureProvider>(roundTrip([&](auto& w) { bare->write(&w); }));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->getCropToFace());
    EXPECT_TRUE(copy->getAutoShowImagePicker());
    // The face texture is written inside the picker's record, so reading the picker must bring
    // back a face texture of its own with it.
    ASSERT_TRUE(copy->getFaceTexture());
    EXPECT_EQ(copy->getFaceTexture()->getScale(), glm::vec2(0.5f, 0.75f));

    // A face texture record without a scale takes the legacy one.
    auto read = std::dynamic_pointer_cast<FaceTextureProvider>(
        roundTrip([](auto& w) { w.writeString("type", FaceTextureProvider::typeNameString); }));
    ASSERT_TRUE(read);
    // A face texture made in code starts at 1 instead; the legacy value belongs to those read from
    // a record without one.
    EXPECT_EQ(read->getScale(), glm::vec2(0.625f));
    EXPECT_EQ(read->getFaceRegion(), FaceRegion::headCenter);
}

TEST(FaceImagePickerTextureProvider, ScriptsSwitchTheCropAndReadTheFace) {
    TextureBackend backend;
    ImageLens lens;
    auto scene = lens.makeScene(backend);
    FaceTrackerInstalled installed;
    auto picker = std::make_shared<FaceImagePickerTextureProvider>(scene.get());
    duk_context* c = scene->getScriptManager()->getEngine()->getContext();
    // The pusher leaves the script object on the value stack, and duk_put_global_string pops it
    // into the global "picker". Script and test then work on the same provider.
    dukglue::detail::Pusher<std::shared_ptr<FaceImagePickerTextureProvider>>::push(c, picker);
    duk_put_global_string(c, "picker");
    QuorTesting::TempFolder folder;
    // The picture is handed over before the scripts run, so the size, the rectangle and the face
    // texture they read exist already.
    ASSERT_TRUE(scene->getSystem<Infrastructure::ClientInterfaceSystem>()->setExternalImage(
        pickedPicture(folder, "p.png", 400, 200), {100, 20, 200, 100}, 0));
    auto eval = [&](const std::string& source) { return Testing::evalScript(*scene, source); };

    EXPECT_EQ(eval("picker.cropToFace + ',' + picker.getWidth()"), "true,512");
    // useFace and cropToFace are two names for one switch. Turning it off gives the whole
    // picture's width, 400, in place of 512.
    EXPECT_EQ(eval("(picker.useFace = false, picker.cropToFace + ',' + picker.getWidth())"), "false,400");
    // The rectangle reaches scripts as a four-component vector, so its w is the fourth value, the
    // height of 100, and not the width of 200.
    EXPECT_EQ(eval("(picker.cropToFace = true, picker.getFaceRect().x + ',' + picker.getFaceRect().w)"), "100,100");
    EXPECT_EQ(eval("picker.faceControl.scale.x"), "0.625");
    EXPECT_EQ(
        eval("(picker.faceControl.adjustOffset = OffsetAdjustType.AdjustOffset, picker.faceControl.adjustOffset)"),
        "1");
    EXPECT_EQ(eval("picker.faceControl.adjustOffset = 2"), "ERROR: Invalid OffsetAdjustType");

    // Making the request must not run the function at once, even with the tracker ready, so the
    // counter still reads 0 when the expression ends.
    EXPECT_EQ(eval("(meshes = 0, picker.requestFaceMesh(function () { meshes++; }), meshes)"), "0");
    // Two steps are needed: update() sees that the detector is ready and queues the script
    // function, and runCallbacks() runs it. The second round shows that it is queued only once.
    picker->update();
    scene->getEventManager()->runCallbacks();
    picker->update();
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(eval("meshes"), "1") << "queued once the detector is ready, run at the next callback pass";
}
