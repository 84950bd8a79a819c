/*
 * Writes small scenes to memory with a BinarySerializer, reads them back with a
 * BinaryDeserializer, and tests the type factory and the reference-walking contexts beside them.
 * Data lies in nested blocks, and a block opened by begin stays the current one until its end.
 * References take two steps: reading one stores a callback, and resolveReferences later runs the
 * stored callbacks with the objects found. The factory creates an object from a type name only if
 * the lens level is not above the level of that type, so level 0 has the widest access.
 */
#include <memory>
#include <gtest/gtest.h>
#include <glm/mat4x4.hpp>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Components/Interaction/PrefabInstantiator/PrefabInstantiator.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/AssetListSerializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Serialization;

namespace {
// Each call starts from a fresh writer, and the bytes exist only once close has filled the vector.
// The fill callback must have ended its blocks by then.
std::vector<char> bytesOf(const std::function<void(BinarySerializer&)>& fill) {
    BinarySerializer writer;
    fill(writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}
}  // namespace

TEST(SerializationKey, PacksShortForms) {
    // The constexpr key and the static_assert show that a key can be packed at compile time.
    constexpr Key uidKey("uid");
    // The expected values fit six bits per character, the first character lowest and "a" counted
    // as 1. For "uid" that is 21 + 9 * 64 + 4 * 4096 = 0x4255, and "type" gives 20 + 25 * 64 + 16
    // * 4096 + 5 * 262144 = 0x150654.
    static_assert(uidKey.packedLow() == 0x4255);
    EXPECT_EQ(uidKey.packedHigh(), 0u);
    EXPECT_EQ(uidKey.check(), 0xCB7A7E95u);
    EXPECT_EQ(Key("type").packedLow(), 0x150654u);
    // The second argument is a shorter form of a long name. Its 16 characters take 96 bits at six
    // each, so the high part can't stay zero.
    EXPECT_NE(Key("segmentScaleCompensate", "segmentScaleComp").packedHigh(), 0u);
}

TEST(DeserializationContext, KeyPathsAndBaseDirectory) {
    auto bytes = bytesOf([](BinarySerializer& w) {
        w.begin("sceneobjects");
        for (int i = 0; i < 4; ++i) {
            // A begin without a key appends an element to the enclosing block. The reader opens
            // such an element by its index, counted from 0.
            w.begin();
            w.begin("components");
            w.writeInt32("v", i);
            w.end();
            w.end();
        }
        w.end();
    });
    BinaryDeserializer reader(bytes);
    reader.begin("sceneobjects");
    reader.begin(3);
    reader.begin("components");
    // An element shows up in the path as "#" and its index, so the path can be handed back to
    // beginKeyPath.
    EXPECT_EQ(reader.getKeyPath(), "sceneobjects.#3.components");
    reader.end();
    EXPECT_EQ(reader.getKeyPath(), "sceneobjects.#3");
    reader.end();
    reader.end();
    // The result is the number of blocks opened, here sceneobjects, the element and components.
    // endKeyPath needs that number to close them again. Leading zeros in an index are accepted, so
    // "#003" is element 3, whose "v" is 3.
    EXPECT_EQ(reader.beginKeyPath("sceneobjects.#003.components"), 3);
    EXPECT_EQ(reader.readInt32("v"), 3);
    reader.endKeyPath(3);
    EXPECT_THROW(reader.beginKeyPath(""), BV::Exception);
    try {
        // The first part of this path is valid, so its block is opened before the bad index is met
        // and has to be closed again on failure.
        reader.beginKeyPath("sceneobjects.#x");
        ADD_FAILURE();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Key path contains bad index.");
    }
    EXPECT_EQ(reader.getKeyPath(), "");  // a failed path leaves nothing open
    // The stored directory ends in exactly one slash for these inputs, whether or not one was
    // given. An empty path becomes "/".
    for (auto [in, out] : {std::pair{"a/b", "a/b/"}, {"a/b/", "a/b/"}, {"", "/"}}) {
        reader.setBaseDirectoryPath(in);
        EXPECT_EQ(reader.getBaseDirectoryPath(), out);
    }
}

// A context carries the scene's core version in checks of its own: the loader may set
// the version it reads without touching the scene's.
TEST(DeserializationContext, CoreVersionChecksStartFromTheScenes) {
    auto scene = Testing::makeScene();
    scene->setExporterCoreVersion(97);
    BinaryDeserializer reader(scene.get());
    // The reference is taken before the version changes, so the checks above the change see the
    // number copied from the scene.
    const auto& checks = reader.getCoreVersionChecks();
    EXPECT_EQ(checks.coreVersion, 97);
    EXPECT_TRUE(checks.isOfType("CoreVersionChecks"));
    EXPECT_TRUE(checks.isOfType("ScriptObject"));
    reader.setExporterCoreVersion(120);
    EXPECT_EQ(reader.getExporterCoreVersion(), 120);
    // If the context shared the scene's checks object, this would read 120.
    EXPECT_EQ(scene->getCoreVersionChecks()->coreVersion, 97);
    // A context without a scene has no version to start from and begins at 0.
    EXPECT_EQ(BinaryDeserializer(nullptr).getCoreVersionChecks().coreVersion, 0);
}

TEST(DeserializationContext, ReferencesResolveLateWithOrWithoutMapping) {
    auto scene = Testing::makeScene();
    // This texture is not stored in the bytes. The reader can find it only through the mapping
    // context.
    auto outside = std::make_shared<Primitives::Texture>(scene.get(), BV::uid());
    auto bytes = bytesOf([&](BinarySerializer& w) {
        // A null object is stored as an explicit empty reference. That differs from the "nouid"
        // block below, which has no uid at all: the first is read and yields null, the second is
        // reported as unreadable.
        w.writeReferenceGeneric("empty", std::shared_ptr<SerializableWithUID>(), "Asset.Texture");
        w.writeReferenceGeneric("outside", std::shared_ptr<SerializableWithUID>(outside), "Asset.Texture");
        w.begin("nouid");
        w.end();
        w.begin("stranger");
        // A well-formed uid that belongs to no object, so the reference can be read but never
        // resolved.
        w.writeUid("uid", BV::uid(5, 5));
        w.end();
    });
    for (bool mapping : {false, true}) {
        BinaryDeserializer reader(bytes, scene.get());
        reader.setUseIdMapping(mapping);
        // The texture is registered under its stored uid, so the lookup works in both modes, even
        // where getMappedUid hands out other uids.
        reader.getMappingContext()->addResolvingReference(outside->getUid(), outside);
        int emptyCalls = 0;
        std::shared_ptr<SerializableWithUID> got;
        bool strangerCalled = false;
        EXPECT_TRUE(reader.readGenericReference("empty", [&](auto object) {
            ++emptyCalls;
            EXPECT_EQ(object, nullptr);
        }));
        EXPECT_TRUE(reader.readGenericReference("outside", [&](auto object) { got = object; }));
        // False means that no reference was found and no callback was stored, so the caller can
        // tell a missing reference from an empty one.
        EXPECT_FALSE(reader.readGenericReference("nouid", [&](auto) { ADD_FAILURE(); }));
        EXPECT_FALSE(reader.readGenericReference("absent", [&](auto) { ADD_FAILURE(); }));
        // The return value is left open here. What counts is that the callback never runs, not
        // even with null, when the uid matches nothing.
        reader.readGenericReference("stranger", [&](auto) { strangerCalled = true; });
        EXPECT_EQ(got, nullptr);  // deferred until resolution
        reader.resolveReferences();
        EXPECT_EQ(emptyCalls, 1);
        EXPECT_EQ(got, outside);
        EXPECT_FALSE(strangerCalled);
        // With mapping on, an old uid is exchanged for a new one, and asking twice must give the
        // same new uid, or references to one object would fall apart. With mapping off the uid
        // comes back unchanged.
        BV::uid old(9, 9);
        EXPECT_EQ(reader.getMappedUid(old), reader.getMappedUid(old));
        EXPECT_EQ(reader.getMappedUid(old) == old, !mapping);
    }
}

// A callback that throws ends resolution; a later resolution runs only the records after it.
TEST(DeserializationContext, ThrowingReferenceCallbackLeavesOnlyLaterRecords) {
    auto scene = Testing::makeScene();
    auto bytes = bytesOf([&](BinarySerializer& w) {
        // Null targets are enough here, because callbacks for empty references wait for resolution
        // like the others.
        w.writeReferenceGeneric("a", std::shared_ptr<SerializableWithUID>(), "Asset.Texture");
        w.writeReferenceGeneric("b", std::shared_ptr<SerializableWithUID>(), "Asset.Texture");
        w.writeReferenceGeneric("c", std::shared_ptr<SerializableWithUID>(), "Asset.Texture");
    });
    BinaryDeserializer reader(bytes, scene.get());
    std::vector<std::string> calls;
    reader.readGenericReference("a", [&](auto) { calls.push_back("a"); });
    reader.readGenericReference("b", [&](auto) {
        calls.push_back("b");
        throw std::runtime_error("bad target");
    });
    reader.readGenericReference("c", [&](auto) { calls.push_back("c"); });
    EXPECT_THROW(reader.resolveReferences(), std::runtime_error);
    // "a" has run and "b" has thrown, and both are gone from the list. Only "c" is left, so a
    // callback that throws gets no second try.
    EXPECT_EQ(reader.getMappingContext()->getDelayedReferences().size(), 1u);
    reader.resolveReferences();
    // Each name appears once, which shows that the second resolution repeated neither "a" nor "b".
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(reader.getMappingContext()->getDelayedReferences().empty());
}

TEST(DeserializationContext, TwoStoredObjectsWithOneUidBothReadSafely) {
    auto scene = Testing::makeScene();
    auto bytes = bytesOf([](BinarySerializer& w) {
        w.begin("assets");
        for (const char* name : {"first", "second"}) {
            w.begin();
            // Both elements carry the same uid and differ only in their name, which tells them
            // apart below.
            w.writeUid("uid", BV::uid(3, 3));
            w.writeString("type", "Asset.Texture");
            w.writeString("name", name);
            w.end();
        }
        w.end();
        // A reference written by hand: a block that holds nothing but the uid of its target.
        w.begin("ref");
        w.writeUid("uid", BV::uid(3, 3));
        w.end();
    });
    BinaryDeserializer reader(bytes, scene.get());
    reader.begin("assets");
    reader.begin(0);
    // The object is read from the block that is open now. The argument is the scene object that
    // owns a component, so an asset passes null.
    auto first = reader.deserializeSerializable(nullptr);
    reader.end();
    reader.begin(1);
    auto second = reader.deserializeSerializable(nullptr);
    reader.end();
    reader.end();
    ASSERT_TRUE(first && second);
    // The repeated uid doesn't make the second read return the first object. It yields an object
    // of its own with its own name.
    EXPECT_EQ(std::dynamic_pointer_cast<Primitives::Asset>(second)->getName(), "second");
    std::shared_ptr<SerializableWithUID> target;
    reader.readGenericReference("ref", [&](auto object) { target = object; });
    reader.resolveReferences();
    // The object read first keeps the uid for lookups, so references go to "first" whatever is
    // read after it.
    EXPECT_EQ(std::dynamic_pointer_cast<Primitives::Asset>(target)->getName(), "first");
}

TEST(DeserializationContext, FileInfosStayInsideTheLens) {
    auto scene = Testing::makeScene();
    auto bytes = bytesOf([](BinarySerializer& w) {
        auto info = [&](const char* key, const char* path, uint32_t location) {
            w.begin(key);
            w.writeString("path", path);
            w.writeUInt32("location", location);
            w.end();
        };
        // The first two paths are accepted. "tex/../../x" starts inside the lens, returns to its
        // root with the first ".." and leaves it with the second, so looking only at the start of
        // a path would not catch it.
        info("ok", "tex/a.png", 0);
        info("macro", "~/tex/b.png", 0);
        info("absolute", "/etc/passwd", 2);
        info("escape", "../../secret", 0);
        info("escape2", "tex/../../x", 1);
    });
    BinaryDeserializer reader(bytes, scene.get());
    BV::IO::FileInfo none;
    auto ok = reader.readFileInfo("ok", none);
    EXPECT_EQ(ok.name, "tex/a.png");
    EXPECT_EQ(ok.root, "/lens/");
    const auto macro = reader.readFileInfo("macro", none);
    EXPECT_EQ(macro.name, "~/tex/b.png");  // kept as stored, expanded by the full path
    EXPECT_EQ(macro.getFullPath(), BV::IO::FileInfo("/tex/b.png", "/lens/").getFullPath());
    // A missing key is no error: the default passed in comes back.
    EXPECT_EQ(reader.readFileInfo("absent", none).name, none.name);
    for (const char* key : {"absolute", "escape", "escape2"}) {
        EXPECT_THROW(reader.readFileInfo(key, none), BV::Exception) << key;
        // The reader opens the block before it checks the path, so it must close it again when it
        // throws. Otherwise the next key would be looked up inside the refused block.
        EXPECT_EQ(reader.getKeyPath(), "") << key;
    }
    BinarySerializer writer;
    // The writer refuses absolute locations as well, both in a whole file info and as a bare
    // location value.
    EXPECT_THROW(writer.writeFileInfo("f", BV::IO::FileInfo("/x", "", FileLocation::ABSOLUTE)), BV::Exception);
    EXPECT_THROW(writer.writeFileLocation("l", FileLocation::ABSOLUTE), BV::Exception);

    // A location is a 32-bit unsigned entry, read back as the engine's file location.
    const auto locations =
        bytesOf([](BinarySerializer& w) { w.writeFileLocation("l", FileLocation::ENGINE_RESOURCES); });
    BinaryDeserializer back(locations);
    const BV::IO::FileLocation location = back.readFileLocation("l");
    EXPECT_EQ(location, BV::IO::FileLocation::ENGINE_RESOURCES);
    // The same entry read as a plain number shows the stored form, so the value of this enumerator
    // is part of the file format.
    EXPECT_EQ(back.readUInt32("l"), 1u);
    EXPECT_EQ(back.readFileLocation("none", BV::IO::FileLocation::LENS_RELATIVE), BV::IO::FileLocation::LENS_RELATIVE);
}

TEST(DeserializationContext, ObjectHeadersAreRequired) {
    auto scene = Testing::makeScene();
    auto bytes = bytesOf([](BinarySerializer& w) {
        // An empty block lacks the type name, without which no object can be created.
        w.begin("notype");
        w.end();
        w.begin("baduid");
        w.writeString("type", "SceneObject");
        // The type is valid here, so the failure has to come from the uid text, which stops after
        // its colon.
        w.writeString("uid", "1:");
        w.end();
    });
    BinaryDeserializer reader(bytes, scene.get());
    reader.begin("notype");
    EXPECT_THROW(reader.deserializeSerializable(nullptr), BV::Exception);
    // The caller opened this block, so the caller ends it even after a throw.
    reader.end();
    reader.begin("baduid");
    EXPECT_THROW(reader.deserializeSerializable(nullptr), BV::Exception);
}

// Scene objects are read into a scene and components into a scene object; without a scene
// the least privileged lens level decides what may be read.
TEST(DeserializationContext, ObjectsAreReadOnlyWhereTheyCanLive) {
    auto scene = Testing::makeScene(0);
    auto bytes = bytesOf([](BinarySerializer& w) {
        // Each name serves both as the key of the block and as the type stored in it.
        for (const char* type : {"SceneObject", "Component.Camera", "Component.Reconstruction"}) {
            w.begin(type);
            w.writeString("type", type);
            w.end();
        }
    });
    BinaryDeserializer inScene(bytes, scene.get());
    BinaryDeserializer alone(bytes);
    // The cases hold the readers by reference and share them, so the loop ends every block it
    // begins, also after an exception. A block left open would hide the next key.
    const struct {
        BinaryDeserializer& reader;
        const char* block;
        const char* failure;
    } cases[] = {
        {alone, "SceneObject", "Scene objects can only be read into a scene"},
        {inScene, "Component.Camera", "A component can only be read into a scene object"},
        {alone, "Component.Reconstruction",
         "[Diorel] [diorel] Factory found an inaccessible type: Component.Reconstruction"},
    };
    for (const auto& c : cases) {
        c.reader.begin(c.block);
        try {
            c.reader.deserializeSerializable(nullptr);
            // Reaching this line means that nothing was thrown. It records the failure and lets
            // the remaining cases run.
            ADD_FAILURE() << c.block;
        } catch (const BV::Exception& e) {
            EXPECT_STREQ(e.what(), c.failure) << c.block;
        }
        c.reader.end();
    }
    inScene.begin("Component.Reconstruction");
    // The same block that the reader without a scene refused is accepted here, given a level-0
    // scene and a scene object as owner.
    EXPECT_NE(inScene.deserializeSerializable(scene->addSceneObject("holder").get()), nullptr)
        << "a level-0 lens reads it";
}

TEST(Factory, NamesLevelsAndAliases) {
    Factory factory;
    // These totals are fixed on purpose: adding or removing a type or an alias has to change them
    // here too.
    EXPECT_EQ(registeredTypeNames().size(), 221u);
    EXPECT_EQ(typeAliases().size(), 38u);
    EXPECT_EQ(factory.resolveAlias("Component.Camera"), "Component.Camera");
    EXPECT_TRUE(factory.hasActivator("SceneObject", 100));
    // The second argument is the level of the lens. A type of level 25 is open to lenses from 0 to
    // 25 and closed from 26 upward.
    EXPECT_TRUE(factory.hasActivator("Component.Reconstruction", 25));
    EXPECT_FALSE(factory.hasActivator("Component.Reconstruction", 26));  // internal lenses only

    // The activator returns a SceneObject whatever name it is registered under. The typed create
    // below relies on that mismatch.
    auto make = [](Scene*, const BV::uid& id) -> ISerializable* { return new SceneObject(id); };
    factory.addActivator("Component.TouchComponent", make, 100);
    // The real type name comes first, the alternative name second.
    factory.addAlias("Component.TouchComponent", "Component.Touch");
    // The same alternative name is offered for another type, and it must still resolve to
    // Component.TouchComponent afterwards.
    factory.addAlias("Component.Other", "Component.Touch");
    factory.addAlias("Component.Missing", "Component.Ghost");
    EXPECT_EQ(factory.resolveAlias("Component.Touch"), "Component.TouchComponent");
    EXPECT_EQ(factory.getAliasesForType("Component.TouchComponent"),
              (std::unordered_set<std::string_view>{"Component.Touch"}));
    // An alias alone creates nothing: its target has no activator, so even level 0 is refused. The
    // next check shows that names are case-sensitive.
    EXPECT_FALSE(factory.hasActivator("Component.Ghost", 0));
    EXPECT_FALSE(factory.hasActivator("component.touchcomponent", 0));

    factory.addActivator("Component.Private", make, 25);
    auto publicLens = Testing::makeScene(100);
    auto devLens = Testing::makeScene(0);
    // The public lens has level 100, above the 25 of this type, so creation fails although the
    // activator exists.
    EXPECT_THROW(factory.create<ISerializable>("Component.Private", publicLens.get(), BV::uid()),
                 VisibilityFailException);
    // The factory returns a raw pointer, and the caller takes ownership of it.
    std::unique_ptr<ISerializable> made(factory.create<ISerializable>("Component.Private", devLens.get(), BV::uid()));
    EXPECT_NE(made, nullptr);
    // The level is fine, but the object made is a SceneObject and not a Component, so the
    // requested type can't be delivered.
    EXPECT_THROW(factory.create<Component>("Component.Private", devLens.get(), BV::uid()), DiorelException);
    // The trailing space makes this an unknown name, since names are matched exactly. It raises a
    // different exception from the one for a forbidden type.
    EXPECT_THROW(factory.create<ISerializable>("Component.Camera ", devLens.get(), BV::uid()), LensSideException);
    EXPECT_FALSE(publicLens->canCreate("Component.PrefabInstantiator"));
    // Every scene type name has its activator: no stand-in is left.
    EXPECT_TRUE(factory.unregisteredNames().empty());
}

namespace {
// A type of its own level, registered the way the built-in types are.
class RestrictedProbe final : public SceneObject {
public:
    static constexpr std::string_view typeNameString = "SceneObject.RestrictedProbe";
    // A level strictly between those of the two test lenses, so a default of 0 or 100 would be
    // noticed.
    static int32_t getVisibility() { return 50; }
    using SceneObject::SceneObject;
};
class PublicProbe final : public SceneObject {
public:
    static constexpr std::string_view typeNameString = "SceneObject.PublicProbe";
    // This probe is created without a scene, where the least privileged level applies, so its own
    // level has to admit that.
    static int32_t getVisibility() { return 100; }
    using SceneObject::SceneObject;
};
}  // namespace

// The factory takes each level from the class it registers, never from a name table.
TEST(Factory, LevelsAreTheClassesOwn) {
    Factory factory;
    // This form takes no name or level: both come from the static members of the class.
    factory.addActivator<RestrictedProbe>();
    EXPECT_TRUE(factory.hasActivator(RestrictedProbe::typeNameString, 50));
    EXPECT_FALSE(factory.hasActivator(RestrictedProbe::typeNameString, 51));
    // The registered activator constructs T itself, with the uid it is given.
    factory.addActivator<PublicProbe>();
    BV::uid id;
    std::unique_ptr<SceneObject> made(factory.create<SceneObject>(PublicProbe::typeNameString, nullptr, id));
    // The cast fails if the activator builds the SceneObject base in place of the registered
    // class.
    ASSERT_TRUE(dynamic_cast<PublicProbe*>(made.get()));
    EXPECT_EQ(made->getUid(), id);

    struct Case {
        std::string_view name;
        int32_t level;
    };
    for (const Case& c :
         {Case{Components::PrivateImage::typeNameString, Components::PrivateImage::getVisibility()},
          Case{Components::DevImage::typeNameString, Components::DevImage::getVisibility()},
          Case{Components::PrefabInstantiator::typeNameString, Components::PrefabInstantiator::getVisibility()},
          Case{Primitives::Texture::typeNameString, Primitives::Texture::getVisibility()},
          Case{"SceneObject", SceneObject::getVisibility()}}) {
        // Testing the level itself and the one above it pins the registered value exactly; a
        // higher or a lower one would fail one of the two checks.
        EXPECT_TRUE(factory.hasActivator(c.name, c.level)) << c.name;
        EXPECT_FALSE(factory.hasActivator(c.name, c.level + 1)) << c.name;
    }
}

namespace {
// An asset that refers to another asset.
class LinkedAsset : public Primitives::Asset {
public:
    using Asset::Asset;
    std::string_view getTypeName() const override { return "Asset.TestLinked"; }
    // The base part is written first, then the link. A walking context reaches the next asset only
    // through this reference.
    void write(ISerializationContext* context) override {
        Asset::write(context);
        context->writeReferenceGeneric("next", next, "Asset");
    }
    std::shared_ptr<SerializableWithUID> next;
};
}  // namespace

TEST(AssetListSerializer, CollectsEachReferencedAssetOnceDepthFirst) {
    auto scene = Testing::makeScene();
    auto shared = std::make_shared<LinkedAsset>(scene.get());
    auto first = std::make_shared<LinkedAsset>(scene.get());
    auto second = std::make_shared<LinkedAsset>(scene.get());
    first->next = shared;
    second->next = shared;
    auto object = scene->addSceneObject("o");
    auto holder = std::make_shared<Testing::RecordingComponent>();
    object->addComponent(holder);
    // The component writes its target as a reference, so changing the target changes what the next
    // walk over the object can reach.
    holder->target = first;
    AssetListSerializer collector;
    // This walk meets first and then, through its link, shared. The collector keeps its list
    // between walks, so the next one adds second but not shared again.
    object->write(&collector);
    holder->target = second;
    object->write(&collector);
    holder->target = object;  // not an asset
    object->write(&collector);
    // The order is part of the result: an asset comes before those it refers to, and shared keeps
    // the place of its first visit.
    std::vector<std::shared_ptr<Primitives::Asset>> expected{first, shared, second};
    EXPECT_EQ(collector.getAssets(), expected);
}

// The contexts that walk write() only for uids and references take every value an
// object writes, a file outside the lens included, which a stored scene refuses.
TEST(ReferenceWalkingContexts, DropEveryValueWithoutChecks) {
    auto scene = Testing::makeScene();
    auto asset = std::make_shared<LinkedAsset>(scene.get());
    // The lambda takes the common interface, so both contexts receive exactly the same calls.
    auto writeAll = [&](ISerializationContext& context) {
        context.begin("block");
        context.writeFileInfo("file", BV::IO::FileInfo("/home/me/picked.png", "", FileLocation::ABSOLUTE));
        context.writeString("name", "n");
        context.writeMatrix4("m", glm::mat4(1.0f));
        context.writeReferenceGeneric("asset", std::static_pointer_cast<SerializableWithUID>(asset), "Asset");
        context.end();
    };
    AssetListSerializer collector;
    ASSERT_NO_THROW(writeAll(collector));
    // Of all the values written, only the referenced asset leaves a trace in the collector.
    EXPECT_EQ(collector.getAssets().size(), 1u);
    ReferenceSerializationContext copier(scene.get(), false);
    EXPECT_NO_THROW(writeAll(copier));
}

TEST(DeserializationContext, RectTransformsRoundTrip) {
    auto bytes = bytesOf([](BinarySerializer& w) { w.writeRectTransform("rect", BV::RectTransform(9)); });
    BinaryDeserializer reader(bytes);
    EXPECT_EQ(reader.readRectTransform("rect").code, 9u);
    // A default makes the entry optional. Without one, as in the next check, a missing key throws.
    EXPECT_EQ(reader.readRectTransform("absent", BV::RectTransform(2)).code, 2u);
    EXPECT_THROW(reader.readRectTransform("absent"), BV::Exception);
}
