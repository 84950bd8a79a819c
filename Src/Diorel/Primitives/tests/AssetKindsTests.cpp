/*
 * Round-trips small scene assets through their binary form and pins how they behave for callers,
 * plus the text conversions of AnyWrapper. The helpers write an asset into an "asset" block and
 * read that block back through the type factory, so a test compares the object it built with one
 * made purely from bytes. One table-driven test covers what the kinds share, and the later tests
 * take single kinds for provider ownership, overridable calls, file access and script visibility.
 * Scenes are made per test and must outlive the assets and readers that are given a pointer to
 * them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Any.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/AnyWrapper.h"
#include "Src/Diorel/Primitives/AudioEffectAsset.h"
#include "Src/Diorel/Primitives/AudioTrackAsset.h"
#include "Src/Diorel/Primitives/Audio.h"
#include "Src/Diorel/Resources/AudioProviders.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/ScriptObjects/DataStoreWrapper.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Primitives/ParticlesAsset.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/FileParticlesProvider.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using BV::Diorel::Primitives::Asset;

namespace {

// Wraps the record in a block named "asset", because the asset's own write only puts out its
// fields. Whoever reads the bytes must open a block of the same name first.
std::vector<char> assetBytes(Asset& asset) {
    return Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("asset");
        asset.write(&w);
        w.end();
    });
}

// Has the type factory make the asset again from its scene form.
std::shared_ptr<Asset> readBack(Scene& scene, Asset& asset) {
    // The bytes are kept in a local that outlives the reader, and the reader gets the scene so
    // that the new object can belong to it.
    auto bytes = assetBytes(asset);
    Serialization::BinaryDeserializer reader(bytes, &scene);
    reader.begin("asset");
    // The record's "type" field selects the class. The cast gives null for an object that is no
    // Asset, so callers assert the result before using it.
    auto object = std::dynamic_pointer_cast<Asset>(reader.deserializeSerializable(nullptr));
    reader.end();
    return object;
}

// Looks for the "provider" key in the stored record itself, without building an object. This tells
// an empty block from an absent one, which look the same once read back as an asset without
// provider.
bool writesProviderBlock(Scene& scene, Asset& asset) {
    auto bytes = assetBytes(asset);
    Serialization::BinaryDeserializer reader(bytes, &scene);
    reader.begin("asset");
    const bool has = reader.hasValue("provider");
    reader.end();
    return has;
}

// Records which operation a kind calls.
struct NamingVisitor final : Primitives::IAssetVisitor {
    // Names are appended, not assigned, so a kind that called two operations or the same one twice
    // would show up in the comparison.
    std::string seen;
    void visit(Primitives::BinAsset*) override { seen += "BinAsset;"; }
    void visit(Primitives::ScriptAsset*) override { seen += "ScriptAsset;"; }
    void visit(Primitives::Prefab*) override { seen += "Prefab;"; }
    void visit(Primitives::ParticlesAsset*) override { seen += "ParticlesAsset;"; }
    void visit(Primitives::AudioEffectAsset*) override { seen += "AudioEffectAsset;"; }
    void visit(Primitives::DataStoreWrapper*) override { seen += "DataStoreWrapper;"; }
    void visit(Primitives::MarkerAsset*) override { seen += "MarkerAsset;"; }
    void visit(Primitives::AudioTrackAsset*) override { seen += "AudioTrackAsset;"; }
};

// One row of the kinds table. The two flags default to the common case, so a row lists them only
// to differ: a lone false means the kind is not copied, while "true, false" means it is copied but
// writes no provider block.
struct KindCase {
    std::string typeName;
    std::function<std::shared_ptr<Asset>(Scene*)> make;  // without provider
    bool copied = true;                                  // false: copy gives null
    bool providerBlock = true;                           // an empty "provider" block without provider
};

// Every provider-backed or plain kind of this folder: made by the type factory from
// its own scene form (the provider-less one included), its type test, visitor
// operation, description and copy.
TEST(AssetKinds, TypeVisitorCopyAndProviderlessRoundTrip) {
    auto scene = Testing::makeScene(Infrastructure::VisibilityLevel::INTERNAL);
    // The expected visitor operation is derived from the type name, so a new row needs a matching
    // operation in NamingVisitor.
    const std::vector<KindCase> kinds{
        {"Asset.BinAsset", [](Scene* s) { return std::make_shared<Primitives::BinAsset>(s, BV::uid()); }},
        {"Asset.ScriptAsset", [](Scene* s) { return std::make_shared<Primitives::ScriptAsset>(s, BV::uid()); }},
        {"Asset.AudioEffectAsset",
         [](Scene* s) { return std::make_shared<Primitives::AudioEffectAsset>(s, BV::uid()); }, false},
        {"Asset.ParticlesAsset", [](Scene* s) { return std::make_shared<Primitives::ParticlesAsset>(s, BV::uid()); }},
        {"Asset.DataStoreWrapper",
         [](Scene* s) { return std::make_shared<Primitives::DataStoreWrapper>(s, BV::uid()); }, true, false},
        {"Asset.MarkerAsset", [](Scene* s) { return std::make_shared<Primitives::MarkerAsset>(s, BV::uid()); }, true,
         false},
        {"Asset.AudioTrackAsset", [](Scene* s) { return std::make_shared<Primitives::AudioTrackAsset>(s, BV::uid()); }},
    };
    for (const auto& kind : kinds) {
        // Adds the kind to failure messages, since the same assertions run for each row.
        SCOPED_TRACE(kind.typeName);
        auto asset = kind.make(scene.get());
        asset->setName("face");
        EXPECT_EQ(asset->getTypeName(), kind.typeName);
        // A kind answers to its own name and to those of its bases.
        for (const char* name : {kind.typeName.c_str(), "Asset", "ScriptObject", "SerializableWithUID"})
            EXPECT_TRUE(asset->isOfType(name)) << name;
        // The match must be exact: for "Asset.BinAsset" the loop tries "asset" (wrong case),
        // "Asset.BinAsse" (last letter cut off) and the empty string, and none may be accepted.
        for (const std::string& name :
             {std::string("asset"), kind.typeName.substr(0, kind.typeName.size() - 1), std::string()})
            EXPECT_FALSE(asset->isOfType(name)) << name;
        // The description must end with the name line. "  name: face" is 12 characters, two
        // leading spaces included, which is where the 12 comes from; another name needs another
        // length.
        EXPECT_EQ(asset->toString().substr(asset->toString().size() - 12), "  name: face");

        NamingVisitor visitor;
        asset->visit(&visitor);
        // Cutting the 6 characters of "Asset." leaves the class name, so "Asset.BinAsset" must
        // give exactly "BinAsset;".
        EXPECT_EQ(visitor.seen, kind.typeName.substr(6) + ";");

        EXPECT_EQ(writesProviderBlock(*scene, *asset), kind.providerBlock);
        if (kind.providerBlock) {
            // A record without the block is refused by the context.
            auto bare = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
                // A record made by hand with only the uid and the type: enough to pick the class,
                // but lacking the block that this kind expects. An empty block means "no
                // provider"; a missing one is an error.
                w.begin("asset");
                w.writeUid("uid", BV::uid());
                w.writeString("type", kind.typeName);
                w.end();
            });
            Serialization::BinaryDeserializer reader(bare, scene.get());
            reader.begin("asset");
            EXPECT_THROW(reader.deserializeSerializable(nullptr), BV::Exception);
        }
        auto read = readBack(*scene, *asset);
        ASSERT_TRUE(read) << "a provider-less asset reads back";
        EXPECT_EQ(read->getTypeName(), kind.typeName);
        // The scene form keeps identity: the object read back has the same uid, unlike a copy,
        // which gets a new one below.
        EXPECT_EQ(read->getUid(), asset->getUid());
        EXPECT_EQ(read->getName(), "face");

        // The caller owns the copy, hence the unique_ptr.
        std::unique_ptr<Asset> copy(asset->copy(nullptr, nullptr));
        if (!kind.copied) {
            EXPECT_FALSE(copy) << "this kind is not copied";
            // With no copy there is nothing left to compare, and the loop goes on to the next
            // kind.
            continue;
        }
        ASSERT_TRUE(copy);
        EXPECT_NE(copy->getUid(), asset->getUid());
        // The source is named "face", so an empty name shows that copying leaves the name behind.
        EXPECT_TRUE(copy->getName().empty());
        EXPECT_EQ(copy->getTypeName(), kind.typeName);
    }
}

// Reading an asset again replaces its provider: a scene form without one leaves none.
TEST(ScriptAsset, ReadingAgainDropsTheProviderItHad) {
    auto scene = Testing::makeScene(Infrastructure::VisibilityLevel::INTERNAL);
    // Starts with a provider so that the read has something to drop; the bytes come from a second
    // asset that has none.
    Primitives::ScriptAsset asset(scene.get(), std::make_shared<Resources::TextScriptProvider>(scene.get()));
    Primitives::ScriptAsset bare(scene.get(), BV::uid());
    auto bytes = assetBytes(bare);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    reader.begin("asset");
    // Calls read on the existing object instead of going through the factory, which would make a
    // new one and prove nothing about the old provider.
    asset.read(&reader);
    reader.end();
    EXPECT_FALSE(asset.getProvider());
    // Without a provider, acquire reports Idle and does not throw.
    EXPECT_EQ(asset.acquire().first, Resources::LoadStatus::Idle);
}

// Two ways to duplicate the asset differ here: reading back builds a new provider of the same type
// from the record, while copying shares the very same provider object.
TEST(ParticlesAsset, KeepsItsProviderThroughTheSceneFormAndCopies) {
    auto scene = Testing::makeScene(Infrastructure::VisibilityLevel::INTERNAL);
    auto provider = std::make_shared<Resources::FileParticlesProvider>(scene.get(), "sparks.bin");
    Primitives::ParticlesAsset asset(scene.get(), provider);
    EXPECT_TRUE(writesProviderBlock(*scene, asset));
    auto read = std::dynamic_pointer_cast<Primitives::ParticlesAsset>(readBack(*scene, asset));
    ASSERT_TRUE(read && read->getProvider());
    EXPECT_TRUE(read->getProvider()->isOfType("Provider.FileParticlesProvider"));

    std::unique_ptr<Asset> copy(asset.copy(nullptr, nullptr));
    // Compares pointers, not contents: a copy with an equal but separate provider would fail.
    EXPECT_EQ(static_cast<Primitives::ParticlesAsset*>(copy.get())->getProvider(), provider);
    EXPECT_FALSE(Primitives::ParticlesAsset(scene.get(), BV::uid()).acquire().resource);
}

namespace {
// Kinds built on a provider-backed kind (the object-tracking and neural model assets) may
// replace its acquire, and the preset's setProvider; a caller holding the base reaches them.
struct TracedBinAsset final : Primitives::BinAsset {
    using BinAsset::BinAsset;
    int calls = 0;
    std::shared_ptr<Primitives::BinFile> acquire() override {
        ++calls;
        return BinAsset::acquire();
    }
};
// Inherits the constructors, counts the call, then forwards to the base, so behaviour stays as it
// was and only the dispatch is observed.
struct TracedTrackAsset final : Primitives::AudioTrackAsset {
    using AudioTrackAsset::AudioTrackAsset;
    int calls = 0;
    std::shared_ptr<Primitives::AudioTrack> acquire() override {
        ++calls;
        return AudioTrackAsset::acquire();
    }
};
struct TracedEffectAsset final : Primitives::AudioEffectAsset {
    using AudioEffectAsset::AudioEffectAsset;
    int calls = 0;
    std::pair<Resources::LoadStatus, Primitives::AudioEffect*> acquire() override {
        ++calls;
        return AudioEffectAsset::acquire();
    }
    // Shares the counter with acquire, so a test that calls both once expects 2.
    void setProvider(std::shared_ptr<Provider> provider) override {
        ++calls;
        AudioEffectAsset::setProvider(std::move(provider));
    }
};
struct TracedParticlesAsset final : Primitives::ParticlesAsset {
    using ParticlesAsset::ParticlesAsset;
    // Mutable because this kind's acquire is const, and an override has to keep that const to
    // replace it.
    mutable int calls = 0;
    Resources::AcquireResult<Primitives::Particles> acquire() const override {
        ++calls;
        return ParticlesAsset::acquire();
    }
};
}  // namespace

// Calls go through a reference to the base class. If a method stopped being virtual, the base
// version would run and the counter would stay at 0.
TEST(AssetKinds, AcquireAndThePresetsSetProviderAreReplaceable) {
    auto scene = Testing::makeScene(Infrastructure::VisibilityLevel::INTERNAL);
    TracedBinAsset bin(scene.get(),
                       std::make_shared<Resources::BinFileProvider>(
                           scene.get(), BV::IO::FileInfo("models/m", "", Serialization::FileLocation::LENS_RELATIVE)));
    // The test writes no file for "models/m", yet acquire has to give a record.
    auto file = static_cast<Primitives::BinAsset&>(bin).acquire();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->shared_from_this(), file) << "the record hands out shared references to itself";
    EXPECT_EQ(bin.calls, 1);

    TracedTrackAsset track(scene.get(), BV::uid());
    EXPECT_FALSE(static_cast<Primitives::AudioTrackAsset&>(track).acquire());
    EXPECT_EQ(track.calls, 1);

    TracedEffectAsset effect(scene.get(), BV::uid());
    auto& effectBase = static_cast<Primitives::AudioEffectAsset&>(effect);
    // The preset returned by withValues serves only as a source of a ready provider, which the
    // effect then holds through its own shared pointer.
    effectBase.setProvider(Primitives::AudioEffectAsset::withValues(scene.get(), {{7, 0.5f}})->getProvider());
    // Value-based effects are ready on the first acquire, with no waiting or polling in between.
    EXPECT_EQ(effectBase.acquire().first, Resources::LoadStatus::Loaded);
    EXPECT_EQ(effect.calls, 2);

    TracedParticlesAsset particles(scene.get(), BV::uid());
    EXPECT_FALSE(static_cast<const Primitives::ParticlesAsset&>(particles).acquire().resource);
    EXPECT_EQ(particles.calls, 1);
}

// A player keeps the track it took even when the asset's provider is replaced or dropped.
TEST(AudioTrackAsset, HandsOutTheSharedTrack) {
    auto scene = Testing::makeScene(Infrastructure::VisibilityLevel::INTERNAL);
    auto provider = std::make_shared<Resources::FileAudioTrackProvider>(scene.get());
    provider->setFileName("sounds/ping.wav");
    auto asset = std::make_shared<Primitives::AudioTrackAsset>(scene.get(), provider);
    auto track = asset->acquire();
    ASSERT_TRUE(track);
    // Searches for the name instead of comparing it whole, so a prefix in front of the given path
    // is accepted.
    EXPECT_NE(track->getFileName().find("sounds/ping.wav"), std::string::npos);
    auto read = std::dynamic_pointer_cast<Primitives::AudioTrackAsset>(readBack(*scene, *asset));
    ASSERT_TRUE(read && read->getProvider());
    EXPECT_TRUE(read->getProvider()->isOfType("Provider.FileAudioTrackProvider"));
    // The provider lets go of its track and both owners drop it.
    provider->clear();
    provider.reset();
    asset.reset();
    // Only the test's own reference still holds the track here, so reading its name shows that
    // acquire handed out real shared ownership.
    EXPECT_NE(track->getFileName().find("sounds/ping.wav"), std::string::npos);
}

// The lens root is the "lens" folder, and secret.txt lies just beside it. The file exists, so a
// refusal cannot be mistaken for a missing file.
TEST(BinAsset, ReadTextRefusesNamesThatLeaveTheLens) {
    QuorTesting::TempFolder temp;
    temp.write("lens/data/notes.txt", "inside");
    temp.write("secret.txt", "outside");
    auto scene = Testing::makeScene();
    const std::string root = temp.path() + "/lens/";
    auto textOf = [&](const std::string& name, int32_t location) {
        Primitives::BinAsset asset(scene.get(), std::make_shared<Resources::BinFileProvider>(
                                                    scene.get(), BV::IO::FileInfo(name, root, location)));
        // Throws the text that was read, so success and refusal both come back as one string:
        // "inside" when the read worked, the error message when readText itself threw first.
        return Testing::failureOf([&] { throw BV::Exception(asset.readText()); });
    };
    using Serialization::FileLocation::LENS_RELATIVE;
    EXPECT_EQ(textOf("data/notes.txt", LENS_RELATIVE), "inside");
    // This path leads back to the existing notes.txt inside the lens and is refused all the same:
    // a ".." part is enough, wherever the path ends up.
    EXPECT_EQ(textOf("data/../data/notes.txt", LENS_RELATIVE),
              "Cannot read text outside the lens: data/../data/notes.txt");
    EXPECT_EQ(textOf("../secret.txt", LENS_RELATIVE), "Cannot read text outside the lens: ../secret.txt");
    // An absolute path is refused too, and the message repeats the name exactly as it was given.
    EXPECT_EQ(textOf(temp.path() + "/secret.txt", LENS_RELATIVE),
              "Cannot read text outside the lens: " + temp.path() + "/secret.txt");
    // Backslashes count as separators on every platform; otherwise this would pass as one odd file
    // name without any ".." part.
    EXPECT_EQ(textOf("data\\..\\..\\secret.txt", LENS_RELATIVE),
              "Cannot read text outside the lens: data\\..\\..\\secret.txt");
    // Names that only look like a climb stay inside.
    temp.write("lens/..notes", "dots");
    // "..notes" begins with two dots but is not the part "..", so whole path parts have to be
    // compared, not prefixes.
    EXPECT_EQ(textOf("..notes", LENS_RELATIVE), "dots");
}

TEST(AnyWrapper, GettersReadTheFirstText) {
    struct BoolCase {
        const char* text;
        const char* answer;  // "true", "false" or "throws"
    };
    // "true" is matched in any letter case, an empty text is false, and other text is read as an
    // integer that is true unless zero. So "-3" is true, and "yes" throws because it has no
    // digits.
    for (const BoolCase& c : std::vector<BoolCase>{
             {"true", "true"}, {"TrUe", "true"}, {"", "false"}, {"0", "false"}, {"-3", "true"}, {"yes", "throws"}}) {
        SCOPED_TRACE(c.text);
        Primitives::AnyWrapper value{BV::Any(c.text)};
        std::string answer;
        try {
            answer = value.getBool() ? "true" : "false";
        } catch (const std::exception&) {
            answer = "throws";
        }
        EXPECT_EQ(answer, c.answer);
    }
    // With a list, the first entry counts and "7" is ignored. The number parser skips the leading
    // space and stops at "a", while getString returns the entry untouched, space included.
    Primitives::AnyWrapper mixed{BV::Any(std::vector<std::string>{" 42abc", "7"})};
    EXPECT_EQ(mixed.getInt(), 42) << "digits then letters give the digits' number";
    EXPECT_EQ(mixed.getString(), " 42abc");
    EXPECT_DOUBLE_EQ(Primitives::AnyWrapper(BV::Any("2.5")).getDouble(), 2.5);
    EXPECT_FLOAT_EQ(Primitives::AnyWrapper(BV::Any("0.25")).getFloat(), 0.25f);
    // An Any holding nothing is an error even for getString; it does not turn into an empty
    // string.
    EXPECT_EQ(Testing::failureOf([] { Primitives::AnyWrapper(BV::Any()).getString(); }), "Invalid value");
}

// Bad numbers raise the standard library's errors, which native callers catch by type.
TEST(AnyWrapper, BadNumbersRaiseTheStandardErrors) {
    // EXPECT_THROW needs its exception type at compile time, so the table carries this enum and
    // the loop branches on it.
    enum class Error { InvalidArgument, OutOfRange };
    struct ErrorCase {
        const char* text;
        std::function<void(const Primitives::AnyWrapper&)> read;
        Error error;
    };
    const auto getInt = [](const Primitives::AnyWrapper& v) { (void)v.getInt(); };
    const auto getFloat = [](const Primitives::AnyWrapper& v) { (void)v.getFloat(); };
    const auto getDouble = [](const Primitives::AnyWrapper& v) { (void)v.getDouble(); };
    const auto getBool = [](const Primitives::AnyWrapper& v) { (void)v.getBool(); };
    // The limits are those of the target type: 99999999999 exceeds a 32-bit int, 1e99 a float and
    // 1e999 a double. getBool goes through the integer too, so 5000000000 is out of range, and
    // "false" is no number and throws. An empty text is false for getBool but an error for
    // getDouble.
    for (const ErrorCase& c : std::vector<ErrorCase>{{"abc", getInt, Error::InvalidArgument},
                                                     {"99999999999", getInt, Error::OutOfRange},
                                                     {"x1", getFloat, Error::InvalidArgument},
                                                     {"1e99", getFloat, Error::OutOfRange},
                                                     {"", getDouble, Error::InvalidArgument},
                                                     {"1e999", getDouble, Error::OutOfRange},
                                                     {"yes", getBool, Error::InvalidArgument},
                                                     {"false", getBool, Error::InvalidArgument},
                                                     {"5000000000", getBool, Error::OutOfRange}}) {
        SCOPED_TRACE(c.text);
        const Primitives::AnyWrapper value{BV::Any(c.text)};
        if (c.error == Error::InvalidArgument)
            EXPECT_THROW(c.read(value), std::invalid_argument);
        else
            EXPECT_THROW(c.read(value), std::out_of_range);
    }
}

TEST(AnyWrapper, ScriptsReadItAsAnyData) {
    Testing::ScriptScene s(Infrastructure::VisibilityLevel::INTERNAL);
    s.publish("value", [] { return Primitives::AnyWrapper(BV::Any("12")); });
    // Adding 1 gives 13 and not "121", which shows that the script receives a number and not text.
    EXPECT_EQ(s.eval("value().getInt() + 1"), "13");
    EXPECT_EQ(s.eval("value().getString() + '!'"), "12!");
    EXPECT_EQ(s.eval("value().getBool()"), "true");
    s.publish("word", [] { return Primitives::AnyWrapper(BV::Any("twelve")); });
    // The native error has to arrive as a script exception that the script's own catch can take.
    // If getInt returned normally, the answer would be "read".
    EXPECT_EQ(s.eval("(function() { try { word().getInt(); return 'read'; } catch (e) { return 'script error'; } })()"),
              "script error");
}

TEST(DataStoreWrapper, StoreTravelsWithTheSceneAndIsSharedByCopies) {
    auto scene = Testing::makeScene(Infrastructure::VisibilityLevel::INTERNAL);
    Primitives::DataStoreWrapper wrapper(scene.get(), BV::uid());
    // A new wrapper already has a store, so values can be put in without calling setStore first.
    wrapper.getStore()->putInt("level", 3);
    wrapper.getStore()->putString("title", "preset");

    auto read = std::dynamic_pointer_cast<Primitives::DataStoreWrapper>(readBack(*scene, wrapper));
    ASSERT_TRUE(read && read->getStore());
    EXPECT_EQ(read->getStore()->getValue<int32_t>("level"), 3);
    EXPECT_EQ(read->getStore()->getValue<std::string>("title"), "preset");

    std::unique_ptr<Asset> copy(wrapper.copy(nullptr, nullptr));
    // Writes through the copy and then looks through the original, so the changed value can only
    // be seen if both hold the same store.
    static_cast<Primitives::DataStoreWrapper*>(copy.get())->getStore()->putInt("level", 9);
    EXPECT_EQ(wrapper.getStore()->getValue<int32_t>("level"), 9) << "copies share one store";

    // Without a store only the base fields are written, and reading that keeps the
    // factory's empty store.
    wrapper.setStore(nullptr);
    auto bare = std::dynamic_pointer_cast<Primitives::DataStoreWrapper>(readBack(*scene, wrapper));
    ASSERT_TRUE(bare && bare->getStore());
    EXPECT_EQ(bare->getStore()->size(), 0u);
}

TEST(DataStoreWrapper, ScriptsReachTheStore) {
    Testing::ScriptScene s(Infrastructure::VisibilityLevel::INTERNAL);
    auto wrapper = std::make_shared<Primitives::DataStoreWrapper>(s.scene.get(), BV::uid());
    wrapper->getStore()->putInt("count", 4);
    s.publish("wrapper", [&] { return wrapper; });
    EXPECT_EQ(s.eval("wrapper().store.getInt('count')"), "4");
    EXPECT_EQ(s.eval("wrapper().isOfType('Asset.DataStoreWrapper')"), "true");
    // The same property in a scene of PUBLIC visibility: the wrapper itself can still be returned
    // to the script, but its store reads as undefined instead of raising an error.
    Testing::ScriptScene outside(Infrastructure::VisibilityLevel::PUBLIC);
    auto hidden = std::make_shared<Primitives::DataStoreWrapper>(outside.scene.get(), BV::uid());
    outside.publish("wrapper", [&] { return hidden; });
    EXPECT_EQ(outside.eval("typeof wrapper().store"), "undefined");
}

}  // namespace
