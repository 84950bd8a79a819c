// The scene's particles system over particle files made with the kit's writer:
// emitters, atlas textures next to the particle file, generated materials and
// their samplers, and the static listings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Randomizer.h"
#include "Src/Image/ImageFileWriter.h"
#include "Src/Diorel/Resources/ParticlesSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/ParticlesAsset.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FileParticlesProvider.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "platform/particlekit/MagicParticles.h"
#include "testing/base/WorkingFolder.h"
#include "platform/particlekit/ParticleFileBuilders.h"
#include "platform/particlekit/ParticleFileWriter.h"
#include "testing/base/TempFolder.h"

using namespace BV;
using namespace BV::Diorel;
using namespace Platform::ParticleKit;
using namespace Platform::ParticleKit::Builders;
using Infrastructure::ParticlesSystem;
using QuorTesting::TempFolder;

namespace {

// A provider holding particle bytes in memory, under a path of our choosing.
class MemoryParticlesProvider : public Resources::ParticlesProvider {
public:
    MemoryParticlesProvider(std::vector<uint8_t> bytes, std::string path)
        : Resources::ParticlesProvider(nullptr),
          particles_(bytes.empty()
                         ? nullptr
                         : std::make_shared<Primitives::Particles>(IO::FileInfo(path, ""), std::move(bytes))) {}
    void write(Diorel::Serialization::ISerializationContext*) override {}
    void clear() override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void load(Resources::LoadHint) override {}
    Resources::LoadStatus getLoadStatus() const override {
        return particles_ ? Resources::LoadStatus::Loaded : Resources::LoadStatus::Idle;
    }
    Primitives::Particles* acquireInternal() override { return particles_.get(); }

private:
    std::shared_ptr<Primitives::Particles> particles_;
};

// "//fx/sparks" uses atlas a.png with material 1 (one stage, blending 1); "//fx/smoke"
// uses b.png and c.png with material 2 (two stages); material 3 has blending 2 and
// material 4 no stage; "//fx/inner/deep" sits one folder down.
std::vector<uint8_t> particleFile() {
    ParticleFileContents c;
    c.header.fileIdentity = 77;
    c.header.atlases = {{"a.png", {8, 8}}, {"b.png", {8, 8}}, {"c.png", {8, 8}}};
    Track alphaTested = materialTrack(4, -1, 1);
    alphaTested.pictureData.alphaTest = true;
    alphaTested.pictureData.depthWrite = true;
    Track noColour = materialTrack(1, 3);
    noColour.pictureData.vertexColor = false;
    c.materials = {material(1, {alphaTested}), material(2, {noColour, materialTrack(0, 2)}),
                   material(3, {materialTrack(0, 0, 2)}), material(4, {})};
    c.root.children = {
        folderEntry("fx", {emitterEntry("sparks", {particleType("spark", 10, 1, 1, {"a.png"})}),
                           emitterEntry("smoke", {particleType("puff", 4, 2, 2, {"b.png", "c.png"})}),
                           folderEntry("inner", {emitterEntry("deep", {particleType("d", 1, 1, 1, {"a.png"})})})})};
    return writeParticleFile(c);
}

bool hasDefine(const Primitives::Pass& pass, const std::string& define) {
    for (const auto& d : pass.getDefines())
        if (d.str() == define)
            return true;
    return false;
}

std::string texturePath(const ParticlesSystem& system, int index) {
    auto provider = std::dynamic_pointer_cast<Resources::FileTextureProvider>(system.getTexture(index)->getProvider());
    return provider->getFileInfo().getFullPath();
}

// A lens folder holding the atlas images the particle file names.
struct AtlasFolder {
    AtlasFolder() {
        std::vector<unsigned char> pixels(4 * 4 * 4, 0x80);
        ImageFileWriter::Pixels image{pixels.data(), 4, 4, 16, ImageFileWriter::PixelOrder::RGBA};
        for (const char* name : {"a.png", "b.png", "c.png"})
            EXPECT_TRUE(ImageFileWriter::writePng(folder.file(name), image, 1));
    }
    std::string file(const std::string& name) const { return folder.file(name); }
    TempFolder folder;
};

class ParticlesSystemTest : public ::testing::Test {
protected:
    ParticlesSystemTest() : random_(Randomizer::setReproducibleGeneratorInternal(std::make_shared<std::mt19937>(5))) {}

    AtlasFolder atlases;

    Randomizer::ReproducibleGeneratorScope random_;
    Testing::FakeBackend backend;
    std::unique_ptr<Scene> scene = Testing::makeScene();
    ParticlesSystem system;
};

}  // namespace

TEST_F(ParticlesSystemTest, EmittersBringTheirAtlasTexturesAndTheirDeletionRemovesThem) {
    MemoryParticlesProvider provider(particleFile(), atlases.file("fire.pfx"));
    int sparks = system.loadEmitter(&provider, "//fx/sparks", scene.get());
    ASSERT_NE(sparks, 0);
    ASSERT_EQ(system.getTextureCount(), 1u);
    EXPECT_EQ(texturePath(system, 0), atlases.file("a.png"));
    int smoke = system.loadEmitter(&provider, "//fx/smoke", scene.get());
    ASSERT_EQ(system.getTextureCount(), 3u);
    EXPECT_EQ(texturePath(system, 2), atlases.file("c.png"));
    int moreSparks = system.loadEmitter(&provider, "//fx/sparks", scene.get());
    EXPECT_NE(moreSparks, sparks);
    EXPECT_EQ(system.getTextureCount(), 3u);  // nothing new was created

    system.destroyEmitter(smoke);
    ASSERT_EQ(system.getTextureCount(), 1u);  // exactly the smoke's two atlases went
    EXPECT_EQ(texturePath(system, 0), atlases.file("a.png"));
    system.destroyEmitter(sparks);
    EXPECT_EQ(system.getTextureCount(), 1u);
    EXPECT_EQ(system.destroyEmitter(moreSparks), MAGIC_ERROR);  // the drain's last answer
    EXPECT_EQ(system.getTextureCount(), 0u);
}

TEST_F(ParticlesSystemTest, ItsContextKeepsXAndYAndNegatesZ) {
    Magic_SelectContext(system.getContext());
    EXPECT_EQ(Magic_GetAxis(), CorrectAxis_pXpYnZ);
}

TEST_F(ParticlesSystemTest, APathWithoutAFolderIsItsOwnAtlasFolder) {
    // Relative to the working folder: a folder "fire.pfx" holding the atlas.
    std::vector<unsigned char> pixels(4 * 4 * 4, 0x80);
    ImageFileWriter::Pixels image{pixels.data(), 4, 4, 16, ImageFileWriter::PixelOrder::RGBA};
    ASSERT_TRUE(ImageFileWriter::writePng(atlases.folder.write("fire.pfx/a.png", ""), image, 1));
    {
        const QuorTesting::WorkingFolder working(atlases.folder.path());
        MemoryParticlesProvider provider(particleFile(), "fire.pfx");
        EXPECT_NE(system.loadEmitter(&provider, "//fx/sparks", scene.get()), 0);
    }
    ASSERT_EQ(system.getTextureCount(), 1u);
    EXPECT_EQ(texturePath(system, 0), "fire.pfx/a.png");
}

TEST_F(ParticlesSystemTest, KitMaterialsBecomeGeneratedMaterialsWithSamplersAndDefines) {
    MemoryParticlesProvider provider(particleFile(), atlases.file("fire.pfx"));
    // No such emitter: nothing loads, but the file's materials are still built.
    EXPECT_EQ(system.loadEmitter(&provider, "//fx/none", scene.get()), 0);
    EXPECT_EQ(system.getTextureCount(), 0u);
    ASSERT_EQ(system.getMaterialCount(), 4u);

    auto first = system.getMaterial(0);
    EXPECT_EQ(first->getName(), "GeneratedParticlesMaterial");
    ASSERT_EQ(first->getPassCount(), 1u);
    const Primitives::Pass& pass = *first->getPasses().front();
    EXPECT_TRUE(pass.isTwosided());
    EXPECT_FALSE(pass.usesDepthTest());
    EXPECT_TRUE(pass.usesDepthWrite());
    for (const char* define :
         {"STAGE0_RGB_ARG1 2", "STAGE0_RGB_ARG2 0", "STAGE0_ALPHA_ARG1 2", "STAGE0_ALPHA_ARG2 0", "STAGE0_RGB_OP 4",
          "STAGE0_ALPHA_OP 4", "NUM_STAGES 1", "ALPHATEST 1", "NUM_TEXTURES 1", "NUM_COLORS 1"})
        EXPECT_TRUE(hasDefine(pass, define)) << define;
    EXPECT_EQ(pass.getDefines().size(), 10u);

    // Address modes: 4 and -1 clamp; 1 mirrors; 3 clamps to the border; 0 repeats.
    struct Case {
        int material, stage;
        Primitives::WrapMode u, v;
    };
    using W = Primitives::WrapMode;
    for (const Case& c :
         {Case{0, 0, W::ClampToEdge, W::ClampToEdge}, Case{1, 0, W::MirroredRepeat, W::ClampToBorderColor},
          Case{1, 1, W::Repeat, W::ClampToEdge}}) {
        Primitives::Sampler s = system.getMaterialSlotSampler(c.material, c.stage);
        EXPECT_EQ(s.wrapModeU, c.u) << c.material << "/" << c.stage;
        EXPECT_EQ(s.wrapModeV, c.v) << c.material << "/" << c.stage;
        EXPECT_EQ(s.wrapModeW, W::Repeat);
        EXPECT_EQ(s.filteringMode, Primitives::FilteringMode::Bilinear);
        EXPECT_FALSE(s.mipmaps);
    }
    const Primitives::Pass& two = *system.getMaterial(1)->getPasses().front();
    EXPECT_TRUE(hasDefine(two, "NUM_STAGES 2"));
    EXPECT_TRUE(hasDefine(two, "STAGE1_RGB_OP 4"));
    EXPECT_TRUE(hasDefine(two, "NUM_COLORS 0"));

    // Blending 2 keeps the pass's default blend state; 0 and 1 are Normal and Add.
    Primitives::Material reference(nullptr);
    reference.createPass("particles.glsl", true);
    EXPECT_EQ(system.getMaterial(2)->getPasses().front()->getBlendMode(),
              reference.getPasses().front()->getBlendMode());
    EXPECT_EQ(first->getPasses().front()->getBlendMode(), Primitives::BlendMode::Add);
    EXPECT_EQ(two.getBlendMode(), Primitives::BlendMode::Normal);
    // No stages: no stage defines, NUM_STAGES 0.
    const Primitives::Pass& none = *system.getMaterial(3)->getPasses().front();
    EXPECT_TRUE(hasDefine(none, "NUM_STAGES 0"));
    EXPECT_TRUE(hasDefine(none, "NUM_TEXTURES 0"));
    EXPECT_EQ(none.getDefines().size(), 4u);

    // Loading emitters of the same file builds no material again.
    auto before = system.getMaterial(0);
    ASSERT_NE(system.loadEmitter(&provider, "//fx/sparks", scene.get()), 0);
    EXPECT_EQ(system.getMaterialCount(), 4u);
    EXPECT_EQ(system.getMaterial(0), before);
}

TEST_F(ParticlesSystemTest, NoFileAndUnreadableFiles) {
    MemoryParticlesProvider empty({}, "/lens/none.pfx");
    EXPECT_EQ(system.loadEmitter(&empty, "//fx/sparks", scene.get()), 0);
    EXPECT_EQ(system.loadEmitter(std::shared_ptr<Primitives::ParticlesAsset>(), "x", scene.get()), 0);

    auto bytes = particleFile();
    for (size_t cut : {size_t(3), size_t(40), bytes.size() / 2}) {
        MemoryParticlesProvider broken(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), "/lens/b.pfx");
        try {
            system.loadEmitter(&broken, "//fx/sparks", scene.get());
            FAIL() << cut;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Particles file open error");
        }
    }
    EXPECT_EQ(system.getTextureCount(), 0u);
}

// Each load of a particle file draws one emitter seed from the reproducible generator, also
// for a name the file lacks, so later draws do not depend on which emitters were found.
TEST_F(ParticlesSystemTest, EveryLoadOfAFileDrawsOneSeed) {
    MemoryParticlesProvider provider(particleFile(), atlases.file("fire.pfx"));
    for (const char* name : {"//fx/sparks", "//fx/none"}) {
        std::mt19937 expected = Randomizer::getReproducibleGenerator();
        std::uniform_int_distribution<int>(0, 1024)(expected);
        system.loadEmitter(&provider, name, scene.get());
        EXPECT_EQ(Randomizer::getReproducibleGenerator()(), expected()) << name;
    }
}

TEST_F(ParticlesSystemTest, AtlasNamesThatClimbOutOfTheParticleFolderAreNotOpened) {
    ParticleFileContents c;
    c.header.atlases = {{"../../secret.png", {4, 4}}};
    c.root.children = {emitterEntry("e", {particleType("t", 1, 1, 0, {"../../secret.png"})})};
    c.root.children[0].object->types[0].revision = 20;
    MemoryParticlesProvider provider(writeParticleFile(c), "/lens/fx/a.pfx");
    ASSERT_NE(system.loadEmitter(&provider, "e", scene.get()), 0);
    ASSERT_EQ(system.getTextureCount(), 1u);  // the kit's atlas index still has its texture
    auto texture = std::dynamic_pointer_cast<Resources::FileTextureProvider>(system.getTexture(0)->getProvider());
    EXPECT_TRUE(texture->getFileInfo().name.empty());
}

TEST(ParticlesSystemWithoutRandom, LoadingOutsideAnEffectNeedsTheReproducibleGenerator) {
    Testing::FakeBackend backend;
    auto scene = Testing::makeScene();
    AtlasFolder atlases;
    ParticlesSystem system;
    MemoryParticlesProvider provider(particleFile(), atlases.file("fire.pfx"));
    try {
        system.loadEmitter(&provider, "//fx/sparks", scene.get());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("outside of ComplexEffect apply"), std::string::npos) << e.what();
    }
}

// A file provider whose lens folder is set by the test.
class FolderParticlesProvider : public Resources::FileParticlesProvider {
public:
    FolderParticlesProvider(const std::string& folder, const std::string& name)
        : Resources::FileParticlesProvider(nullptr, name) {
        baseDirectory_ = folder + "/";  // base folders end with their divider
    }
};

TEST(ParticlesListings, EmittersOfAnAssetAndAtlasesOfAFile) {
    TempFolder folder;
    auto bytes = particleFile();
    std::ofstream(folder.file("fire.pfx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    auto provider = std::make_shared<FolderParticlesProvider>(folder.path(), "fire.pfx");
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Idle);
    auto asset = std::make_shared<Primitives::ParticlesAsset>(nullptr, provider);
    // Loadable entries by their own names, plain folders descended into where they are met.
    EXPECT_EQ(ParticlesSystem::getParticleAssetEmitters(asset), (std::vector<std::string>{"sparks", "smoke", "deep"}));
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Loaded);
    EXPECT_EQ(provider->acquireInternal()->getFileInfo().getFullPath(), folder.file("fire.pfx"));
    EXPECT_TRUE(ParticlesSystem::getParticleAssetEmitters(nullptr).empty());

    EXPECT_EQ(ParticlesSystem::getParticleAssetTextures(folder.file("fire.pfx")),
              (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_THROW(ParticlesSystem::getParticleAssetTextures(folder.file("missing.pfx")), Exception);
    EXPECT_EQ(Magic_GetCurrentContext(), 0);  // the temporary contexts are gone

    auto missing = std::make_shared<FolderParticlesProvider>(folder.path(), "missing.pfx");
    EXPECT_ANY_THROW(missing->load(Resources::LoadHint::OnAcquire));
    auto escaping = std::make_shared<FolderParticlesProvider>(folder.path(), "../fire.pfx");
    EXPECT_ANY_THROW(escaping->load(Resources::LoadHint::OnAcquire));
}

TEST(ParticlesListings, AFolderNamedLikeAPathIsNotDescendedInto) {
    ParticleFileContents c;
    c.root.children = {folderEntry("..", {emitterEntry("up", {})}), folderEntry("a/b", {emitterEntry("ab", {})}),
                       folderEntry("ok", {emitterEntry("fine", {})})};
    for (auto* e : {&c.root.children[0].children[0], &c.root.children[1].children[0], &c.root.children[2].children[0]})
        e->object.reset();
    auto asset = std::make_shared<Primitives::ParticlesAsset>(
        nullptr, std::make_shared<MemoryParticlesProvider>(writeParticleFile(c), "/lens/x.pfx"));
    EXPECT_EQ(ParticlesSystem::getParticleAssetEmitters(asset), (std::vector<std::string>{"fine"}));
}
