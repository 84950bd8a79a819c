/*
 * Checks how a script's text, type and encryption flag pass between a provider and its stored
 * record, and what a script asset then makes of the provider. Records are written with a
 * BinarySerializer, some by hand and some by the provider itself, and read back with a
 * BinaryDeserializer, so key names are part of what is checked. The encryption flag concerns the
 * stored text alone, while the script in memory stays plain. The asset tests go on to inputs
 * declared in script comments and to static inputs, which need a separate resolving step after the
 * read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Diorel/Infrastructure/XorEncryptor.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Script.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using Primitives::ScriptAsset;
using Resources::LoadHint;
using Resources::LoadStatus;
using Resources::TextScriptProvider;

namespace {

// Expected values come from the encryptor itself, so the tests hold no literal scrambled bytes.
std::string scrambled(const std::string& text) {
    std::string out;
    Infrastructure::XorEncryptor().encrypt(text, out);
    return out;
}

// The provider as a script asset's "provider" block stores it, made again by the type factory.
std::shared_ptr<TextScriptProvider> readBack(Scene& scene, TextScriptProvider& provider) {
    // The object sits in a named block because the reader below enters it by that name before it
    // makes the object. The cast at the end gives null when the factory made some other type, so
    // callers assert the result before using it.
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("provider");
        provider.write(&w);
        w.end();
    });
    Serialization::BinaryDeserializer reader(bytes, &scene);
    reader.begin("provider");
    auto read = std::dynamic_pointer_cast<TextScriptProvider>(reader.deserializeSerializable(nullptr));
    reader.end();
    return read;
}

// Reads the raw "scriptText" value instead of going through a provider, which would decrypt it.
// This is what shows whether the stored form is scrambled.
std::string storedText(TextScriptProvider& provider) {
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) { provider.write(&w); });
    // No scene is needed: a single string is read and no object is created from the record.
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    return reader.readString("scriptText");
}

}  // namespace

TEST(TextScriptProvider, StoredFormAndRoundTrips) {
    auto scene = Testing::makeScene();
    TextScriptProvider fresh(scene.get());
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) { fresh.write(&w); });
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    EXPECT_EQ(reader.readString("type"), "Provider.TextScriptProvider");
    // The key "value" carries the encryption flag.
    EXPECT_FALSE(reader.readBool("value"));
    EXPECT_EQ(reader.readString("scriptText"), "");
    EXPECT_EQ(reader.readInt32("scriptType"), 65535);

    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        TextScriptProvider provider(scene.get());
        // Taken before the read, so that the pointer comparison below can tell filling the
        // existing script from replacing it.
        Primitives::Script* held = provider.acquire().resource;
        ASSERT_NE(held, nullptr);
        // The record declares plain text in both passes and the setter turns encryption on
        // afterwards, so the scrambled form can come only from the write. It has no "type" key,
        // since read is called directly and the factory plays no part.
        const auto record = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
            w.writeBool("value", false);
            w.writeString("scriptText", "script.api.x = 1;");
            w.writeInt32("scriptType", 1);
        });
        Serialization::BinaryDeserializer recordReader(record, scene.get());
        provider.read(&recordReader);
        EXPECT_EQ(provider.acquire().resource, held) << "read fills the held script";
        provider.setIsEncrypted(encrypted);
        EXPECT_EQ(provider.getIsEncrypted(), encrypted);
        EXPECT_EQ(held->getText(), "script.api.x = 1;") << "the flag leaves the text in memory";
        EXPECT_EQ(storedText(provider), encrypted ? scrambled("script.api.x = 1;") : "script.api.x = 1;");

        // In the encrypted pass the record holds the flag and the scrambled text, so getting
        // "script.api.x = 1;" back shows that the read decrypts.
        auto read = readBack(*scene, provider);
        ASSERT_TRUE(read);
        Primitives::Script* script = read->acquire().resource;
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->getText(), "script.api.x = 1;");
        EXPECT_EQ(script->getType(), BV::ScriptType::JavaScript);
        EXPECT_EQ(read->getIsEncrypted(), encrypted);
        read->load(LoadHint::Blocking);
        EXPECT_EQ(read->acquire().resource, script) << "load changes nothing";
        EXPECT_EQ(read->getLoadStatus(), LoadStatus::Loaded);

        // Clearing swaps in a new empty script and also resets the encryption flag.
        read->clear();
        EXPECT_NE(read->acquire().resource, script);
        EXPECT_EQ(read->acquire().resource->getText(), "");
        EXPECT_FALSE(read->getIsEncrypted());
    }

    // A provider answers to its own full name and to those of its bases, but not to sibling types
    // or shortened names.
    for (const char* name : {"Provider", "ScriptObject", "Provider.TextScriptProvider"})
        EXPECT_TRUE(fresh.isOfType(name)) << name;
    for (const char* name : {"ScriptProvider", "Provider.FileScriptProvider", "Asset"})
        EXPECT_FALSE(fresh.isOfType(name)) << name;
}

// A read that fails on a missing required key keeps the fields read before it.
TEST(TextScriptProvider, AFailedReadKeepsWhatWasReadBeforeTheFailure) {
    auto scene = Testing::makeScene();
    struct Case {
        const char* name;
        bool writeText;
        // The text expected after the failed read, not the text written to the record.
        std::string text;
    };
    for (const Case& c :
         {Case{"no scriptType", true, "script.api.y = 2;"}, Case{"no scriptText", false, "script.api.x = 1;"}}) {
        SCOPED_TRACE(c.name);
        TextScriptProvider provider(scene.get());
        // A complete read comes first, so that values kept from it can be told from the defaults
        // of a new provider.
        const auto full = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
            w.writeBool("value", false);
            w.writeString("scriptText", "script.api.x = 1;");
            w.writeInt32("scriptType", 1);
        });
        Serialization::BinaryDeserializer fullReader(full, scene.get());
        provider.read(&fullReader);
        // With writeText the flag and text are read and the failure comes at scriptType, leaving
        // "script.api.y = 2;". Without it the failure comes at scriptText, leaving "script.api.x =
        // 1;" from the full record. The text is scrambled because the flag read before it is true.
        const auto partial = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
            w.writeBool("value", true);
            if (c.writeText)
                w.writeString("scriptText", scrambled("script.api.y = 2;"));
        });
        Serialization::BinaryDeserializer partialReader(partial, scene.get());
        EXPECT_ANY_THROW(provider.read(&partialReader));
        const Primitives::Script* script = provider.acquire().resource;
        EXPECT_EQ(script->getText(), c.text);
        // Neither partial record has a scriptType, so the type still comes from the full one.
        EXPECT_EQ(script->getType(), BV::ScriptType::JavaScript);
        EXPECT_TRUE(provider.getIsEncrypted());
    }
}

TEST(ScriptAsset, DeclaredInputsAndOutputsUseSceneTypeNames) {
    auto scene = Testing::makeScene();
    // An asset made from a uid alone has no provider, and it reports empty lists instead of
    // failing.
    ScriptAsset none(scene.get(), BV::uid());
    EXPECT_EQ(none.acquire().second, nullptr);
    EXPECT_TRUE(none.getInputsAndOutputs().inputs.values.empty());

    auto provider = std::make_shared<TextScriptProvider>(scene.get());
    // The record leaves out "value" and still reads, so the flag is optional, unlike the text and
    // type keys.
    const auto record = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.writeString("scriptText",
                      "// @input Component.MeshVisual face\n// @input float speed = 2\n"
                      "// @output Asset.Texture result\nscript.api.go = 1;\n");
        w.writeInt32("scriptType", 1);
    });
    Serialization::BinaryDeserializer reader(record, scene.get());
    provider->read(&reader);
    ScriptAsset asset(scene.get(), provider);
    const auto types = asset.getInputsAndOutputs();
    ASSERT_EQ(types.inputs.values.count("face"), 1u);
    // The declared name is mapped to the scene's type name, while standardType keeps the name as
    // written. For "float" it is the other way round: the declared name stays and standardType
    // becomes "Value.FloatValue".
    EXPECT_EQ(types.inputs.values.at("face").declaredType, "Component.BaseMeshVisual");
    EXPECT_EQ(types.inputs.values.at("face").standardType, "Component.MeshVisual") << "only the declared name";
    ASSERT_EQ(types.inputs.values.count("speed"), 1u);
    EXPECT_EQ(types.inputs.values.at("speed").declaredType, "float");
    EXPECT_EQ(types.inputs.values.at("speed").standardType, "Value.FloatValue");
    ASSERT_EQ(types.outputs.values.count("result"), 1u);
    EXPECT_EQ(types.outputs.values.at("result").declaredType, "Asset.Texture");
}

// Static inputs are references: they hold nothing until the scene's references are resolved,
// and a copy takes the provider alone.
TEST(ScriptAsset, StaticInputsResolveWithTheSceneAndStayBehindOnCopy) {
    auto scene = Testing::makeScene();
    std::vector<std::shared_ptr<Primitives::BinAsset>> inputs;
    for (int i = 0; i < 3; ++i)
        inputs.push_back(std::make_shared<Primitives::BinAsset>(scene.get(), BV::uid()));
    auto provider = std::make_shared<TextScriptProvider>(scene.get());
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("assets");
        for (const auto& input : inputs) {
            w.begin();
            input->write(&w);
            w.end();
        }
        w.end();
        w.begin("script");
        w.writeUid("uid", BV::uid());
        w.writeString("type", ScriptAsset::typeNameString);
        w.writeString("name", "main");
        w.writeString("publicName", "Main");
        w.begin("provider");
        provider->write(&w);
        w.end();
        w.begin("staticInputs");
        // Names and targets pair up by index: a to 0, b to 1, a again to 2, and c to 1. This
        // covers both a repeated name and one asset shared by two names.
        const char* names[] = {"a", "b", "a", "c"};
        const int targets[] = {0, 1, 2, 1};
        for (int i = 0; i < 4; ++i) {
            w.begin();
            w.writeString("name", names[i]);
            const auto& target = inputs[static_cast<std::size_t>(targets[i])];
            // Only a reference is written here; the assets themselves are in the "assets" block
            // above.
            w.writeReferenceGeneric("asset", std::static_pointer_cast<Serialization::SerializableWithUID>(target),
                                    "Asset");
            w.end();
        }
        w.end();
        w.end();
    });
    std::shared_ptr<ScriptAsset> asset;
    // Resolved inputs are compared with these objects made by the reader, not with the originals
    // in inputs, which were only written out.
    std::vector<std::shared_ptr<Serialization::ISerializable>> stored;
    {
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("assets");
        for (int32_t i = 0; i < 3; ++i) {
            reader.begin(i);
            stored.push_back(reader.deserializeSerializable(nullptr));
            reader.end();
        }
        reader.end();
        reader.begin("script");
        asset = std::dynamic_pointer_cast<ScriptAsset>(reader.deserializeSerializable(nullptr));
        reader.end();
        ASSERT_TRUE(asset);
        EXPECT_TRUE(asset->getStaticInputs().empty()) << "nothing before the references resolve";
        // Must follow the reading of both blocks, since the references point from the script to
        // the assets. The checks below run after the reader is gone.
        reader.resolveReferences();
    }
    const auto& resolved = asset->getStaticInputs();
    // Four elements give three entries because "a" occurs twice.
    ASSERT_EQ(resolved.size(), 3u);
    EXPECT_EQ(resolved.at("a").strongObject, stored[2]) << "a repeated name keeps the later element";
    EXPECT_EQ(resolved.at("b").strongObject, stored[1]);
    EXPECT_EQ(resolved.at("c").object.lock(), stored[1]);
    EXPECT_EQ(asset->getPublicName(), "Main");
    EXPECT_TRUE(std::dynamic_pointer_cast<TextScriptProvider>(asset->getProvider()));

    // The copy arrives as a raw pointer that the caller owns.
    std::unique_ptr<Primitives::Asset> copy(asset->copy(nullptr, nullptr));
    auto* scriptCopy = dynamic_cast<ScriptAsset*>(copy.get());
    ASSERT_NE(scriptCopy, nullptr);
    EXPECT_NE(scriptCopy->getUid(), asset->getUid());
    // Both assets share one provider object, while uid, names and static inputs are not carried
    // over.
    EXPECT_EQ(scriptCopy->getProvider(), asset->getProvider());
    EXPECT_EQ(scriptCopy->getName(), "");
    EXPECT_EQ(scriptCopy->getPublicName(), "");
    EXPECT_TRUE(scriptCopy->getStaticInputs().empty());
}
