// The shared resources' script textures and stock materials, the atlas packer, proxies,
// the texture asset and the built-in providers.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Src/Diorel/Infrastructure/MipPassCache.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/TexturePacker.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/BuiltinTextureProvider.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/Core/Scene.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;
using BV::Diorel::Infrastructure::MipInfoKey;
using BV::Diorel::Infrastructure::PredefinedTexture;
using BV::Diorel::Infrastructure::TexturePacker;
using BV::Diorel::Primitives::Texture;
using BV::Diorel::Resources::BuiltinTextureProvider;
using BV::Diorel::Resources::ProxyTextureProvider;
using Format = BV::Graphics::INativeTexture::Format;
using BV::PooledString;

namespace {

// A provider that counts what is asked of it.
class CountingProvider final : public Resources::TextureProvider {
public:
    // The size set here is what the Texture tests below expect from toString and from the script
    // getters. No native texture stands behind it, as acquireInternal returns null.
    explicit CountingProvider(Scene* scene) : TextureProvider(scene) { initInternal(640, 480, Format::RGBA8, 0, 0); }
    std::string_view getTypeName() const override { return "Provider.CountingProvider"; }
    void write(Serialization::ISerializationContext*) override {}
    void load(Resources::LoadHint) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    // Lets a test see whether destroying one texture clears a provider that another still uses.
    void clear() override { ++clears; }
    BV::Graphics::INativeTexture* acquireInternal() override { return nullptr; }
    // Overriding this overload would hide the base's initInternal that takes a size, which the
    // constructor calls; the using declaration brings it back.
    void initInternal() override {}
    using TextureProvider::initInternal;
    int clears = 0;
};

// The comparisons are strict, so rectangles that only share an edge do not overlap: {0, 0, 10, 10}
// and {10, 0, 5, 5} fail on 10 < 10. A packer may therefore place images edge to edge.
bool overlap(const BV::Rect<int>& a, const BV::Rect<int>& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

TEST(SharedResources, PredefinedScriptTexturesAndStockMaterials) {
    MemoryBackend backend;
    auto& resources = backend.resources;
    // Made before any Blank script texture: its main texture stays empty.
    auto early = resources.blankMaterial();
    const auto& earlyPass = *early->getPasses().front();
    EXPECT_EQ(earlyPass.getTextures().at(PooledString("mainTexture"))->texture, nullptr);
    EXPECT_TRUE(earlyPass.hasDefine(PooledString("NO_MASK")));
    EXPECT_EQ(early->getName(), "flatMaterial");
    // The material is made once and handed out again, so the binding it got when it was made stays
    // with it.
    EXPECT_EQ(resources.blankMaterial(), early);

    auto black = resources.getPredefinedTexture(PredefinedTexture::SolidBlack);
    EXPECT_EQ(resources.getPredefinedTexture(PredefinedTexture::SolidBlack), black);
    EXPECT_EQ(black->getName(), "SolidBlack");
    auto* builtin = dynamic_cast<BuiltinTextureProvider*>(black->getRefProvider().get());
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->getWhich(), PredefinedTexture::SolidBlack);
    EXPECT_EQ(black->getWidth(), 1u);
    EXPECT_EQ(resources.getPredefinedTexture(PredefinedTexture::TransparentWhite)->getName(), "TransparentWhite");
    // A value outside the enum's range throws instead of falling back to some texture.
    EXPECT_EQ(failureOf([&] { resources.getPredefinedTexture(static_cast<PredefinedTexture>(8)); }),
              "Out of range predefined texture requested");

    // Made after the Blank script texture: bound to it.
    Infrastructure::SharedResources later(backend.resolver);
    // This needs a second SharedResources, because the first has already made its blank material
    // with an empty main texture. The script texture must be requested before the material for the
    // binding to take place.
    auto blank = later.getPredefinedTexture(PredefinedTexture::Blank);
    EXPECT_EQ(later.blankMaterial()->getPasses().front()->getTextures().at(PooledString("mainTexture"))->texture,
              blank);

    // Debug drawing neither tests nor writes depth, so it shows regardless of the depth already in
    // the buffer and leaves that depth unchanged.
    const auto& debug = *resources.debugRenderMaterial()->getPasses().front();
    EXPECT_FALSE(debug.usesDepthTest());
    EXPECT_FALSE(debug.usesDepthWrite());
}

TEST(MipPassCache, OneMaterialPerSizeAndMipUseEvictedLeastRecentlyUsed) {
    MemoryBackend backend;
    Infrastructure::MipPassCache& cache = backend.resources.mipPassCache();
    // The key is width, height and mip use, so the same size gives two separate materials.
    auto plain = cache.get({512, 256, false});
    auto mipped = cache.get({512, 256, true});
    ASSERT_NE(plain, mipped);
    EXPECT_EQ(plain->getName(), "mipmap_material_512x256");
    EXPECT_EQ(plain->getPasses().front()->getName(), "mipmap_pass_512x256");
    auto size = [](const Primitives::Material& m) {
        return m.getPasses().front()->getParameters().at(PooledString("uniMainTextureSize"))->getValue<glm::vec3>();
    };
    // The mip use travels in the third component of the size parameter: 0 for false, 1 for true.
    EXPECT_EQ(size(*plain), glm::vec3(512, 256, 0));
    EXPECT_EQ(size(*mipped), glm::vec3(512, 256, 1));
    // A hit also counts as a use, so at this point the plain entry is more recent than the mipped
    // one.
    EXPECT_EQ(cache.get({512, 256, false}), plain);

    // Adds CAPACITY - 2 square sizes, none of which can equal 512 x 256. With the two entries
    // above, the cache is then exactly full and nothing has been evicted yet.
    for (uint32_t i = 1; i < Infrastructure::MipPassCache::CAPACITY - 1; ++i)
        cache.get({i, i, false});
    cache.get({512, 256, true});  // refreshed: the plain one is now the oldest
    // One entry past the capacity pushes out exactly one other.
    cache.get({9999, 1, false});
    EXPECT_EQ(cache.size(), Infrastructure::MipPassCache::CAPACITY);
    EXPECT_FALSE(cache.contains({512, 256, false}));
    EXPECT_TRUE(cache.contains({512, 256, true}));
    backend.resources.clearCaches();
    EXPECT_EQ(cache.size(), Infrastructure::MipPassCache::CAPACITY) << "lens switches keep the cache";
}

TEST(TexturePacker, PlacesAndFreesRegionsAsDescribed) {
    MemoryBackend backend;
    auto packer = std::make_shared<TexturePacker>(glm::uvec2(256, 256), Format::RGBA8, 1, true);
    auto ref = packer->addTexture(glm::ivec2(10, 10), false);
    ASSERT_TRUE(ref);
    // With a border of 1, a 10 x 10 image takes a 12 x 12 slot at the origin. The region leaves
    // the border out, so it starts at {1, 1}.
    EXPECT_EQ(ref->region, (BV::Rect<int>{1, 1, 10, 10}));
    std::vector<BV::Rect<int>> free;
    // The list can hold entries with a negative width, which are not free space and are skipped.
    for (const BV::Rect<int>& r : packer->getFreeRects())
        if (r.width >= 0)
            free.push_back(r);
    // Free rectangles are kept as large as possible and may overlap. The 12 x 12 slot leaves 256 -
    // 12 = 244 rows below it at full width and 244 columns beside it at full height, and the two
    // share the far corner.
    EXPECT_EQ(free, (std::vector<BV::Rect<int>>{{0, 12, 256, 244}, {12, 0, 244, 256}}));
    EXPECT_FALSE(packer->addTexture(glm::ivec2(300, 10), false)) << "larger than the atlas";
    // Dropping the last reference is what releases the region; there is no separate call.
    ref.reset();
    free.clear();
    for (const BV::Rect<int>& r : packer->getFreeRects())
        if (r.width >= 0)
            free.push_back(r);
    EXPECT_EQ(free, (std::vector<BV::Rect<int>>{{0, 0, 256, 256}})) << "the last release restores the whole atlas";

    auto layout = std::make_shared<TexturePacker>(glm::uvec2(64, 64), 0);
    // An image of no size still gets a valid reference, so a null result keeps its meaning of no
    // room.
    auto empty = layout->addTexture(glm::ivec2(0, 0), false);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->region, (BV::Rect<int>{0, 0, 0, 0}));

    // Releasing an image of no size keeps the free rectangles it touches: here the band
    // {0, 50, 256, 100} lies under the origin of the column {100, 50, 50, 206} that the
    // empty image takes.
    auto full = std::make_shared<TexturePacker>(glm::uvec2(256, 256), 0);
    // The whole atlas is taken first, so that the two areas freed by hand below are the only free
    // space.
    auto all = full->addTexture(glm::ivec2(256, 256), false);
    ASSERT_TRUE(all);
    // The band covers rows 50 to 149 and the second area starts at row 150, so columns 100 to 149
    // are free from 50 down to the bottom edge: 100 + 106 = 206 rows.
    full->free({0, 50, 256, 100});
    full->free({100, 150, 50, 106});
    auto point = full->addTexture(glm::ivec2(0, 0), false);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->region, (BV::Rect<int>{100, 50, 0, 0}));
    point.reset();
    // The image is exactly as large as the band, so it fits only if the band survived in one
    // piece.
    EXPECT_TRUE(full->addTexture(glm::ivec2(256, 100), false)) << "the band is still free";

    // Rotation only where the upright image does not fit.
    auto narrow = std::make_shared<TexturePacker>(glm::uvec2(16, 64), 0);
    // At 32 wide the image cannot fit an atlas 16 wide unless it is turned to 8 x 32, which the
    // last argument allows.
    EXPECT_FALSE(narrow->addTexture(glm::ivec2(32, 8), false));
    auto turned = narrow->addTexture(glm::ivec2(32, 8), true);
    ASSERT_TRUE(turned);
    EXPECT_TRUE(turned->rotated);
    // The region gives the size as placed, with width and height swapped from the request. Readers
    // of a region need the rotated flag to know this.
    EXPECT_EQ(turned->region, (BV::Rect<int>{0, 0, 8, 32}));

    // The UV transform of a region of a 256 x 128 atlas.
    auto wide = std::make_shared<TexturePacker>(glm::uvec2(256, 128), Format::RGBA8, 0, false);
    // The reference is built by hand, so the region's numbers do not depend on where the packer
    // would place an image.
    TexturePacker::PackedTextureRef region(wide, wide->getAtlasTexture(), {16, 32, 8, 8}, false);
    // The first two columns scale and the third offsets. Here u from 0 to 1 maps to 0.0625 to
    // 0.09375 (16/256 to 24/256), and v to 0.25 to 0.3125 (32/128 to 40/128). An atlas that is not
    // square shows a mix-up of the axes.
    const glm::mat3 m = region.getTransform();
    EXPECT_EQ(m[0], glm::vec3(8.0f / 256, 0, 0));
    EXPECT_EQ(m[1], glm::vec3(0, 8.0f / 128, 0));
    EXPECT_EQ(m[2], glm::vec3(16.0f / 256, 32.0f / 128, 1));
}

TEST(TexturePacker, RandomSetsNeverOverlapStayInsideAndRepeat) {
    MemoryBackend backend;
    struct Case {
        glm::uvec2 atlas;
        int border;
        int count;
        int maxSide;
        unsigned seed;
    };
    for (const Case& c : {Case{{256, 256}, 1, 60, 24, 1}, Case{{128, 64}, 0, 80, 20, 2},
                          Case{{512, 512}, 2, 200, 40, 3}, Case{{64, 64}, 3, 30, 16, 4}}) {
        // Each run starts with a new packer and a generator seeded afresh, so two runs make the
        // same requests in the same order.
        auto run = [&] {
            auto packer = std::make_shared<TexturePacker>(c.atlas, c.border);
            std::mt19937 random(c.seed);
            std::vector<TexturePacker::Ref> placed;
            std::vector<BV::Rect<int>> regions;
            for (int i = 0; i < c.count; ++i) {
                // Sides run from 1 to maxSide, so empty images do not occur here.
                const glm::ivec2 size(1 + random() % c.maxSide, 1 + random() % c.maxSide);
                // A null reference means there was no room. That is no failure in this test: the
                // image is skipped and the run goes on.
                if (auto ref = packer->addTexture(size, false)) {
                    regions.push_back(ref->region);
                    placed.push_back(std::move(ref));
                }
                // Every third image goes again, so later ones reuse released space.
                if (i % 3 == 2 && !placed.empty()) {
                    // Erasing the reference releases its region. This happens at i = 2, 5, 8 and
                    // so on, whether or not the image just added found a place.
                    placed.erase(placed.begin() + static_cast<long>(random() % placed.size()));
                }
            }
            // The regions list also holds images released since, whose space may have been reused,
            // so only the live ones can be checked for overlap. The full list serves the
            // comparison between runs.
            std::vector<BV::Rect<int>> live;
            for (const auto& ref : placed)
                live.push_back(ref->region);
            return std::make_pair(regions, live);
        };
        const auto [regions, live] = run();
        // Without this, a packer that placed nothing would pass the loops below.
        EXPECT_GT(live.size(), 0u);
        for (std::size_t i = 0; i < live.size(); ++i) {
            const BV::Rect<int>& r = live[i];
            // The border must lie inside the atlas as well, not just the image.
            EXPECT_GE(r.x - c.border, 0);
            EXPECT_GE(r.y - c.border, 0);
            EXPECT_LE(r.x + r.width + c.border, static_cast<int>(c.atlas.x));
            EXPECT_LE(r.y + r.height + c.border, static_cast<int>(c.atlas.y));
            for (std::size_t j = i + 1; j < live.size(); ++j) {
                // Both regions are widened by their borders, so borders may not overlap either.
                // With a border of 2, neighbouring images are at least 4 pixels apart.
                const BV::Rect<int> a{r.x - c.border, r.y - c.border, r.width + 2 * c.border, r.height + 2 * c.border};
                const BV::Rect<int> b{live[j].x - c.border, live[j].y - c.border, live[j].width + 2 * c.border,
                                      live[j].height + 2 * c.border};
                EXPECT_FALSE(overlap(a, b)) << "seed " << c.seed << ": regions " << i << " and " << j;
            }
        }
        EXPECT_EQ(run().first, regions) << "the same requests give the same places";
    }
}

TEST(TexturePacker, DeferredUploadsReachTheAtlasOnceAtCommit) {
    MemoryBackend backend;
    auto packer = std::make_shared<TexturePacker>(glm::uvec2(8, 8), Format::RGBA8, 0, true);
    // The in-memory texture behind the atlas, which counts uploads and lets single texels be read.
    auto& atlas = memory(packer->getAtlasTexture().get());
    const std::vector<uint8_t> red(4 * 2 * 2, 0), green = {0, 255, 0, 255, 0, 255, 0, 255};
    const std::vector<uint8_t> redPixels = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    auto first = packer->addTexture(glm::ivec2(2, 2), redPixels.data());
    ASSERT_TRUE(first);
    // Outside a batch, the pixels go up at once as an upload of just their region.
    EXPECT_EQ(atlas.regionUploads, 1);
    EXPECT_EQ(atlas.texel(first->region.x + 1, first->region.y + 1)[0], 255);

    // The caller turns deferring on; committing the batch turns it off again.
    packer->uploadsDeferred = true;
    auto second = packer->addTexture(glm::ivec2(2, 1), green.data());
    // The place is assigned at once even though the pixels wait, so the region can be used before
    // the commit.
    ASSERT_TRUE(second);
    EXPECT_EQ(atlas.regionUploads, 1) << "deferred";
    EXPECT_TRUE(packer->isAtlasDirty());
    EXPECT_EQ(atlas.texel(second->region.x, second->region.y)[1], 0);
    packer->commitBatch();
    // The commit sends the whole atlas in one upload. The CPU copy must therefore also hold pixels
    // that were uploaded directly before, or the commit would overwrite them with stale ones.
    EXPECT_EQ(atlas.fullUploads, 1);
    EXPECT_FALSE(packer->isAtlasDirty());
    EXPECT_FALSE(packer->uploadsDeferred);
    EXPECT_EQ(atlas.texel(second->region.x + 1, second->region.y)[1], 255);
    EXPECT_EQ(atlas.texel(first->region.x, first->region.y)[0], 255) << "the CPU copy kept the earlier upload";
}

TEST(ProxyTextureProvider, FollowsItsSourceAndKeepsNothingInTheSceneFile) {
    MemoryBackend backend;
    auto scene = makeScene();
    BV::Diorel::Rendering::TextureCreationDescriptor d;
    d.width = 640;
    d.height = 480;
    d.format = Format::R8;
    // The resolver returns a raw pointer, and the shared pointer takes ownership of it.
    std::shared_ptr<BV::Graphics::INativeTexture> native(backend.resolver->createPlatformTexture(d));
    auto proxy = std::make_shared<ProxyTextureProvider>(scene.get(), native);
    EXPECT_EQ(proxy->getWidth(), 640u);
    EXPECT_EQ(proxy->getHeight(), 480u);
    EXPECT_EQ(proxy->getColorspace(), Format::R8);
    EXPECT_EQ(proxy->getLoadStatus(), Resources::LoadStatus::Loaded);
    // The override changes only the size and format reported; the native texture behind the proxy
    // stays the same.
    proxy->overrideDimensions(100, 50, Format::RGBA8);
    EXPECT_EQ(proxy->getWidth(), 100u);
    EXPECT_EQ(proxy->acquire().resource, native.get());
    proxy->resetProxy();
    // A reset proxy reports RGBA8 and no size, keeping neither the source's R8 nor the overridden
    // size.
    EXPECT_EQ(proxy->getWidth(), 0u);
    EXPECT_EQ(proxy->getColorspace(), Format::RGBA8);
    EXPECT_EQ(proxy->getLoadStatus(), Resources::LoadStatus::Idle);

    auto packer = std::make_shared<TexturePacker>(glm::uvec2(256, 256), static_cast<Format>(2), 0, false);
    auto region = packer->addTexture(glm::ivec2(8, 8), false);
    ProxyTextureProvider atlasProxy(scene.get(), region);
    // For an atlas region the proxy reports the region's size, not that of the 256 x 256 atlas,
    // and takes the region's transform so that sampling lands on the right part.
    EXPECT_EQ(atlasProxy.getWidth(), 8u);
    EXPECT_EQ(atlasProxy.getColorspace(), static_cast<Format>(2));
    EXPECT_EQ(atlasProxy.getTransform(), region->getTransform());
    EXPECT_EQ(atlasProxy.acquire().resource, packer->getAtlasTexture().get());
    // The proxy holds the atlas even when the packer has gone.
    auto* atlas = packer->getAtlasTexture().get();
    packer.reset();
    EXPECT_EQ(atlasProxy.acquire().resource, atlas);

    // A region reference does not keep its atlas alive: once this packer goes, the orphan has no
    // texture to offer. The proxy above survived the same loss because it holds the atlas itself.
    auto orphanPacker = std::make_shared<TexturePacker>(glm::uvec2(64, 64), Format::RGBA8, 0, false);
    auto orphan = orphanPacker->addTexture(glm::ivec2(4, 4), false);
    orphanPacker.reset();
    const glm::mat3 before = atlasProxy.getTransform();
    // The proxy becomes Idle, yet size and transform keep their old values, so callers must look
    // at the load status to learn that the source is gone.
    atlasProxy.update(orphan);
    EXPECT_EQ(atlasProxy.getLoadStatus(), Resources::LoadStatus::Idle);
    EXPECT_EQ(atlasProxy.getWidth(), 8u) << "an atlas that is gone leaves the previous size";
    EXPECT_EQ(atlasProxy.getTransform(), before);

    auto loaded = std::make_shared<ProxyTextureProvider>(scene.get(), native);
    auto back = std::dynamic_pointer_cast<ProxyTextureProvider>(roundTrip(scene.get(), *loaded));
    ASSERT_TRUE(back);
    // The proxy was loaded when written. It comes back without a source because the native texture
    // is not part of the record.
    EXPECT_EQ(back->getLoadStatus(), Resources::LoadStatus::Idle);
}

TEST(Texture, TypeTextAndProvidersSharedByCopies) {
    MemoryBackend backend;
    auto scene = makeScene();
    auto provider = std::make_shared<CountingProvider>(scene.get());
    auto texture = std::make_shared<Texture>(scene.get(), provider);
    for (const char* name : {"Asset", "ScriptObject", "Asset.Texture", "SerializableWithUID"})
        EXPECT_TRUE(texture->isOfType(name)) << name;
    // Type names are matched exactly, including case and the "Asset." prefix.
    for (const char* name : {"Texture", "asset.texture"})
        EXPECT_FALSE(texture->isOfType(name)) << name;
    EXPECT_TRUE(texture->toString().ends_with(", width: 640, height: 480")) << texture->toString();
    Texture bare(scene.get());
    EXPECT_TRUE(bare.toString().ends_with(", width: 0, height: 0"));
    // Without a provider the size reads as zero, but the colorspace has no such fallback and
    // throws.
    EXPECT_EQ(failureOf([&] { bare.getColorspace(); }), "No provider");
    // Without a provider it writes no provider record: an empty one would not read back.
    auto back = std::dynamic_pointer_cast<Texture>(roundTrip(scene.get(), bare));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getUid(), bare.getUid());
    EXPECT_FALSE(back->getRefProvider());
    EXPECT_EQ(failureOf([&] { Texture(scene.get(), std::shared_ptr<Resources::TextureProvider>()); }),
              "Can't set empty provider");
    // The constructor and the setter both refuse a null provider, and the failed call leaves the
    // old provider in place.
    EXPECT_EQ(failureOf([&] { texture->setRefProvider(nullptr); }), "Can't set empty provider");
    EXPECT_EQ(texture->getRefProvider(), provider);

    std::unique_ptr<Primitives::Asset> copy(texture->copy(nullptr, nullptr));
    auto* copied = dynamic_cast<Texture*>(copy.get());
    ASSERT_NE(copied, nullptr);
    // Copies share the provider object but have a uid of their own.
    EXPECT_EQ(copied->getRefProvider(), provider);
    EXPECT_NE(copied->getUid(), texture->getUid());
    texture.reset();
    EXPECT_EQ(provider->clears, 0) << "the copy still shows the provider";
    // The test's own reference goes first, which leaves the copy as the last owner. The provider
    // expiring with it shows that the destroyed original kept no hold on it.
    std::weak_ptr<Resources::TextureProvider> watch = provider;
    provider.reset();
    copy.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(Texture, ScriptMembersByVisibility) {
    MemoryBackend backend;
    // Level 25 sees the privileged members and level 100 does not; the public ones work at both.
    for (int32_t level : {100, 25}) {
        ScriptScene s(level);
        auto texture = std::make_shared<Texture>(s.scene.get(), std::make_shared<CountingProvider>(s.scene.get()));
        // The function captures the shared pointer, so the texture lives as long as the published
        // function does.
        s.publish("tex", [texture] { return texture; });
        EXPECT_EQ(s.eval("tex().getWidth() + 'x' + tex().getHeight()"), "640x480");
        EXPECT_EQ(s.eval("tex().getColorspace() == Colorspace.RGBA"), "true");
        EXPECT_EQ(s.eval("[Colorspace.R, Colorspace.RG, Colorspace.RGBA].join()"), "1,2,3");
        const bool privileged = level == 25;
        for (const char* member : {"copyFrameToFile", "copyFrameToFileAsync", "saveFrameToFile", "destroy"})
            EXPECT_EQ(s.eval(std::string("typeof tex().") + member), privileged ? "function" : "undefined")
                << member << " at " << level;
        EXPECT_EQ(s.eval("typeof CompressionQuality"), privileged ? "object" : "undefined");
        EXPECT_EQ(s.eval("String(Colorspace.RedFloat)"), privileged ? "4" : "undefined");
        // The exception reaches the script as an error text, and the next line shows that the
        // provider was kept.
        EXPECT_EQ(s.eval("tex().control = null"), "ERROR: Can't set empty provider");
        EXPECT_EQ(s.eval("tex().getWidth()"), "640");
    }
}

TEST(BuiltinTextureProvider, SceneFileNamesAndEnvironmentMaps) {
    MemoryBackend backend;
    auto scene = makeScene();
    // Builds a record with the type key, which the factory needs, and whatever keys the caller
    // adds. The result is null if another type was made.
    auto read = [&](const std::function<void(Serialization::BinarySerializer&)>& fill) {
        return std::dynamic_pointer_cast<BuiltinTextureProvider>(
            readProviderRecord(scene.get(), [&](Serialization::BinarySerializer& w) {
                w.writeString("type", BuiltinTextureProvider::typeNameString);
                fill(w);
            }));
    };
    auto white = read([](Serialization::BinarySerializer& w) { w.writeInt32("builtin", 5); });
    ASSERT_TRUE(white);
    EXPECT_EQ(white->getWhich(), PredefinedTexture::SolidWhite);
    EXPECT_EQ(white->getWidth(), 1u);
    EXPECT_EQ(memory(white->acquire().resource).texel(0, 0)[3], 0xFF);
    // A record without the "builtin" key reads as Blank instead of failing.
    EXPECT_EQ(read([](Serialization::BinarySerializer&) {})->getWhich(), PredefinedTexture::Blank);

    BuiltinTextureProvider transparent(scene.get(), PredefinedTexture::TransparentBlack);
    auto back = std::dynamic_pointer_cast<BuiltinTextureProvider>(roundTrip(scene.get(), transparent));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getWhich(), PredefinedTexture::TransparentBlack);
    // The constructor accepts a value out of range; the error comes only when the texture is
    // acquired.
    BuiltinTextureProvider outside(scene.get(), static_cast<PredefinedTexture>(9));
    EXPECT_EQ(failureOf([&] { outside.acquire(); }), "Out of range predefined texture requested");

    Resources::EnvironmentMapTextureProvider environment(scene.get());
    EXPECT_EQ(environment.getWidth(), 4u);
    // The environment map borrows the shared native Blank texture instead of making one of its
    // own.
    EXPECT_EQ(environment.acquire().resource,
              backend.resources.getPredefinedNativeTexture(PredefinedTexture::Blank).get());
    EXPECT_TRUE(
        std::dynamic_pointer_cast<Resources::EnvironmentMapTextureProvider>(roundTrip(scene.get(), environment)))
        << "a scene file keeps what reading it needs";
}
