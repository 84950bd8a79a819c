/*
 * Checks that binary assets survive being written to scene bytes and read back, that their text
 * can be read, and that scripts see them according to visibility level. The round-trip tests go
 * through one helper, which writes an asset, lets the deserializer build a new object from the
 * bytes and hands that back for comparison. The file tests point providers at a temporary folder,
 * so each asset is only a handle and the contents come from disk when the text is asked for. The
 * last test works directly on the script engine's value stack, where every push has to be matched
 * by a pop.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Primitives/AssetScriptConversions.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/TempFolder.h"

#include <duktape.h>

using namespace BV::Diorel;
using BV::Diorel::Primitives::BinAsset;
using BV::Diorel::Testing::failureOf;

namespace {

// The provider is given an absolute location, so the file is found under the given root and not
// relative to a lens. The callers pass a root that already ends in a slash.
std::shared_ptr<Resources::BinFileProvider> fileProvider(Scene* scene, const std::string& root,
                                                         const std::string& name) {
    return std::make_shared<Resources::BinFileProvider>(
        scene, BV::IO::FileInfo(name, root, Serialization::FileLocation::ABSOLUTE));
}

// Writes the asset as the scene file does and has the type factory make it again.
std::shared_ptr<BinAsset> readBack(Scene& scene, BinAsset& asset) {
    // The asset is written inside a named block, and the reader below has to open and close a
    // block of the same name for the two sides to line up.
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("asset");
        asset.write(&w);
        w.end();
    });
    // The reader is given the scene because the asset it makes belongs to one, as the constructors
    // used in these tests show.
    Serialization::BinaryDeserializer reader(bytes, &scene);
    reader.begin("asset");
    // The cast yields null when the bytes produce nothing or an object that is no BinAsset, so
    // callers assert on the result before they use it.
    auto object = std::dynamic_pointer_cast<BinAsset>(reader.deserializeSerializable(nullptr));
    reader.end();
    return object;
}

// Counts which overload an asset picks when it is visited. A kind that has no overload of its own
// here shows up under the BinAsset count.
struct CountingVisitor final : Primitives::IAssetVisitor {
    int binAssets = 0;
    int segmentationModels = 0;
    void visit(BinAsset*) override { ++binAssets; }
    void visit(Primitives::SegmentationModel*) override { ++segmentationModels; }
};

TEST(BinAsset, TheSceneFormKeepsNameAndProviderAndCopiesShareTheProvider) {
    auto scene = Testing::makeScene();
    auto model = std::make_shared<BinAsset>(
        scene.get(),
        std::make_shared<Resources::BinFileProvider>(
            scene.get(), BV::IO::FileInfo("models/light", "", Serialization::FileLocation::LENS_RELATIVE)));
    model->setName("light model");

    auto read = readBack(*scene, *model);
    ASSERT_TRUE(read) << "the type factory makes the asset by its type name";
    // Reading back restores the same object identity, so the uid must match. The copy made further
    // down is a new object and must differ.
    EXPECT_EQ(read->getUid(), model->getUid());
    EXPECT_EQ(read->getName(), "light model");
    ASSERT_TRUE(read->getProvider());
    EXPECT_EQ(read->getProvider()->getFileName(), "models/light");
    EXPECT_TRUE(read->isOfType("Asset.BinAsset"));
    EXPECT_TRUE(read->isOfType("Asset"));
    // Type names match as whole dotted parts. "Asset" is a parent of "Asset.BinAsset", but
    // "Asset.Bin" is merely the start of its text and must not match.
    EXPECT_FALSE(read->isOfType("Asset.Bin"));

    // An asset without a provider writes no provider record and reads back without one.
    BinAsset bare(scene.get(), BV::uid());
    auto bareRead = readBack(*scene, bare);
    ASSERT_TRUE(bareRead);
    EXPECT_FALSE(bareRead->getProvider());
    // Without a provider, acquire gives an empty result and does not throw, unlike readText, which
    // refuses with a message.
    EXPECT_FALSE(bareRead->acquire());

    // copy returns a raw pointer that the caller owns, so it goes straight into a unique_ptr. The
    // provider is shared by pointer, while the uid is new and the name is left empty.
    std::unique_ptr<BinAsset> copy(static_cast<BinAsset*>(model->copy(nullptr, nullptr)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getProvider(), model->getProvider());
    EXPECT_NE(copy->getUid(), model->getUid());
    EXPECT_TRUE(copy->getName().empty());

    CountingVisitor visitor;
    model->visit(&visitor);
    EXPECT_EQ(visitor.binAssets, 1);
}

TEST(BinAsset, ReadTextReadsTheNamedFileAndRefusesWhatIsNoFile) {
    QuorTesting::TempFolder temp;
    temp.write("notes.txt", "line one\nline two");
    // An empty file is a valid file: it has to read as an empty string and not be mistaken for a
    // missing one.
    temp.write("empty.txt", "");
    std::filesystem::create_directories(temp.file("folder"));
    auto scene = Testing::makeScene();
    const std::string root = temp.path() + "/";

    // The asset is a temporary that lives until the end of the full expression, which is long
    // enough for the comparison with the returned text.
    EXPECT_EQ(BinAsset(scene.get(), fileProvider(scene.get(), root, "notes.txt")).readText(), "line one\nline two");
    EXPECT_EQ(BinAsset(scene.get(), fileProvider(scene.get(), root, "empty.txt")).readText(), "");
    EXPECT_EQ(failureOf([&] { BinAsset(scene.get(), fileProvider(scene.get(), root, "folder")).readText(); }),
              "Cannot read text from directory");
    EXPECT_EQ(failureOf([&] { BinAsset(scene.get(), BV::uid()).readText(); }), "Cannot read text, missing provider.");
    // The missing file is checked by exception type alone, so the wording of its message is not
    // fixed by this test.
    EXPECT_THROW(BinAsset(scene.get(), fileProvider(scene.get(), root, "missing.txt")).readText(),
                 BV::FileNotFoundException);
}

// A model kind is made for a uid, with or without provider; only the collider data also
// takes a provider alone, with a fresh uid.
template <typename Model>
constexpr bool MADE_FROM_PROVIDER_ALONE =
    std::is_constructible_v<Model, Scene*, std::shared_ptr<Resources::BinFileProvider>>;
// These are checked at compile time: adding a provider-only constructor to one of the first four
// kinds, or removing it from the collider asset, breaks the build and not a test run.
static_assert(!MADE_FROM_PROVIDER_ALONE<Primitives::DepthExtractionModel> &&
              !MADE_FROM_PROVIDER_ALONE<Primitives::FacialExpressionModel> &&
              !MADE_FROM_PROVIDER_ALONE<Primitives::SegmentationModel> &&
              !MADE_FROM_PROVIDER_ALONE<Primitives::SkeletonModel> &&
              MADE_FROM_PROVIDER_ALONE<Primitives::HairSimulationColliderAsset>);

// The model kinds are binary assets of their own type: made by the type factory, read
// with their provider, seen by visitors as their kind (or, for depth, as a binary asset),
// described by type alone and never copied.
TEST(ModelAssets, AreBinaryAssetsOfTheirOwnType) {
    auto scene = Testing::makeScene();
    auto provider = std::make_shared<Resources::BinFileProvider>(
        scene.get(), BV::IO::FileInfo("models/m", "", Serialization::FileLocation::LENS_RELATIVE));
    // The models are held by base pointer, so each call in the loop shows what the virtual
    // functions of the real kind do. All five share one provider.
    const std::vector<std::shared_ptr<BinAsset>> models{
        std::make_shared<Primitives::DepthExtractionModel>(scene.get(), BV::uid(), provider),
        std::make_shared<Primitives::FacialExpressionModel>(scene.get(), BV::uid(), provider),
        std::make_shared<Primitives::SegmentationModel>(scene.get(), BV::uid(), provider),
        std::make_shared<Primitives::SkeletonModel>(scene.get(), BV::uid(), provider),
        std::make_shared<Primitives::HairSimulationColliderAsset>(scene.get(), BV::uid(), provider)};
    for (const auto& model : models) {
        // Names the model kind in failure output, since the same checks run for each kind in turn.
        SCOPED_TRACE(model->getTypeName());
        model->setName("face");
        auto read = readBack(*scene, *model);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->getTypeName(), model->getTypeName());
        ASSERT_TRUE(read->getProvider());
        EXPECT_EQ(read->getProvider()->getFileName(), "models/m");
        EXPECT_EQ(model->toString(), model->getTypeName()) << "the name does not appear";
        // A model kind answers copy with null, so code that copies assets through the base class
        // must be ready for a null result.
        EXPECT_EQ(model->copy(nullptr, nullptr), nullptr);
        EXPECT_TRUE(model->isOfType("Asset.BinAsset"));
    }

    // The provider can be left out here, which leaves a model that has a type and a uid but names
    // no file.
    Primitives::SkeletonModel skeleton(scene.get(), BV::uid());
    for (const char* name : {"Asset.SkeletonModel", "Asset.BinAsset", "Asset", "ScriptObject", "SerializableWithUID"})
        EXPECT_TRUE(skeleton.isOfType(name)) << name;
    EXPECT_FALSE(skeleton.isOfType("Asset.SegmentationModel"));

    CountingVisitor visitor;
    // This visit lands in the BinAsset overload and the next one in the SegmentationModel
    // overload, so both counters end at 1.
    Primitives::DepthExtractionModel(scene.get(), BV::uid()).visit(&visitor);
    Primitives::SegmentationModel(scene.get(), BV::uid()).visit(&visitor);
    EXPECT_EQ(visitor.binAssets, 1) << "depth models are visited as binary assets";
    EXPECT_EQ(visitor.segmentationModels, 1);
}

TEST(BinAssetScriptFace, ReadTextAndTheProviderByLevel) {
    using namespace Infrastructure::VisibilityLevel;
    QuorTesting::TempFolder temp;
    temp.write("data.json", "{\"a\":1}");
    for (int32_t level : {PUBLIC, INTERNAL}) {
        SCOPED_TRACE(level);
        // Each level gets its own scene, so nothing published or changed at one level can reach
        // the other.
        Testing::ScriptScene s(level);
        auto asset =
            std::make_shared<BinAsset>(s.scene.get(), fileProvider(s.scene.get(), temp.path() + "/", "data.json"));
        asset->setName("data");
        // The published name is a script function that returns the same asset on each call, which
        // is why the scripts write asset() and why changes made by one script are seen by the
        // next.
        s.publish("asset", [&] { return asset; });
        EXPECT_EQ(s.eval("asset().isOfType('Asset.BinAsset')"), "true");
        EXPECT_EQ(s.eval("asset().name"), "data");
        if (level == PUBLIC) {
            // typeof gives "undefined" for an absent member, so the two joined words show that
            // both members are hidden at the public level. The name and isOfType stay visible.
            EXPECT_EQ(s.eval("typeof asset().readText + typeof asset().control"), "undefinedundefined");
            continue;
        }
        EXPECT_EQ(s.eval("JSON.parse(asset().readText()).a"), "1");
        EXPECT_EQ(s.eval("asset().control.isOfType('Provider.BinFileProvider')"), "true");
        // Clearing the provider leaves an asset that names no file.
        EXPECT_EQ(s.eval("(asset().control = null, asset().control)"), "null");
        // The script works on the very object held here, so clearing the property in script is
        // visible from C++.
        EXPECT_FALSE(asset->getProvider());
        EXPECT_EQ(s.eval("asset().readText()"), "ERROR: Cannot read text, missing provider.");
        // A model kind answers the binary asset's members.
        auto skeleton = std::make_shared<Primitives::SkeletonModel>(
            s.scene.get(), BV::uid(), fileProvider(s.scene.get(), temp.path() + "/", "data.json"));
        // In script, && yields its right operand when the left one is true, so the answer is "1"
        // only if the type check passes and the text is read.
        s.publish("skeleton", [&] { return skeleton; });
        EXPECT_EQ(s.eval("skeleton().isOfType('Asset.SkeletonModel') && JSON.parse(skeleton().readText()).a"), "1");
    }
}

// Hand-written bindings pass assets and textures through the named conversions: null is
// none, a weak hold lets the asset go, and a value of another kind is refused.
TEST(BinAssetScriptFace, AssetsAndTexturesCrossAsNamedConversionsHoldThem) {
    Testing::ScriptScene s(Infrastructure::VisibilityLevel::INTERNAL);
    duk_context* ctx = s.scene->getScriptManager()->getEngine()->getContext();
    // Runs a read and returns the text of its exception. The fixed answer "no failure" lets the
    // checks below ask merely that something was thrown, without fixing the message.
    auto readFailure = [&](auto read) -> std::string {
        try {
            read();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    };

    Primitives::pushBinAssetToScript(ctx, nullptr, PtrType::Strong);
    EXPECT_TRUE(duk_is_null(ctx, -1));
    // The argument readers are given a stack position counted from the bottom, so the top value is
    // named by its real index and not by -1.
    EXPECT_EQ(Primitives::readBinAssetArgument(ctx, duk_get_top_index(ctx)), nullptr) << "null reads as none";
    duk_pop(ctx);

    auto asset = std::make_shared<BinAsset>(s.scene.get(), nullptr);
    auto texture = std::make_shared<Primitives::Texture>(s.scene.get());
    // The stack height before the pushes is the index of the first pushed value: the asset sits at
    // base, the texture at base + 1 and the number at base + 2.
    const duk_idx_t base = duk_get_top(ctx);
    Primitives::pushBinAssetToScript(ctx, asset, PtrType::Strong);
    Primitives::pushTextureToScript(ctx, texture, PtrType::Strong);
    EXPECT_EQ(Primitives::readBinAssetArgument(ctx, base), asset);
    EXPECT_EQ(Primitives::readTextureArgument(ctx, base + 1), texture);
    EXPECT_NE(readFailure([&] { Primitives::readBinAssetArgument(ctx, base + 1); }), "no failure")
        << "a texture is no binary asset";
    duk_push_number(ctx, 3);
    EXPECT_NE(readFailure([&] { Primitives::readTextureArgument(ctx, base + 2); }), "no failure");
    // Removes all three values. This restores the height to base and drops the script's strong
    // hold on the asset, without which the pointer watched below could not expire.
    duk_pop_n(ctx, 3);

    std::weak_ptr<BinAsset> watch = asset;
    Primitives::pushBinAssetToScript(ctx, asset, PtrType::Weak);
    // Gives up the last strong reference while the weak script value is still on the stack.
    asset.reset();
    EXPECT_TRUE(watch.expired()) << "a weak hold keeps nothing alive";
    // The stack is back at its earlier height, so the weak value again sits at base. Reading it
    // throws with that index in the message, where a pushed null would have read as none.
    EXPECT_EQ(readFailure([&] { Primitives::readBinAssetArgument(ctx, base); }),
              "Argument " + std::to_string(base) + ": Native object was null");
    duk_pop(ctx);
}

}  // namespace
