/*
 * Stores prefabs in folders of a temporary lens, loads them by relative or absolute path and
 * instantiates them, both directly and through a PrefabInstantiator component. A prefab folder
 * holds a "meta.bin" record with type and kind and a "scene.scn" with the content, and the tests
 * open both files to check what was written. PrefabLens sets up the folder, the scene and one
 * stored hat, and destroys the source object so that instances come from disk. Refusals are
 * checked by exception or null result and by what they leave behind in scene, writer and folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Interaction/PrefabInstantiator/PrefabInstantiator.h"
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptComponent.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using Components::PrefabInstantiator;
using Primitives::Prefab;
using Testing::RecordingComponent;

namespace {

// Reads the component at position 0, so a recorder must be added before other components. The
// result is null if that component has another type.
RecordingComponent* recorder(const SceneObject& object) {
    return dynamic_cast<RecordingComponent*>(object.getComponentList().at(0));
}

// A lens folder holding one prefab: "hat" with a child "brim" whose recorder refers
// to the hat's recorder.
struct PrefabLens {
    // Being the first member, the folder is destroyed last, after the prefab and the scene that
    // refer to files in it.
    QuorTesting::TempFolder folder;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<Prefab> prefab;

    PrefabLens() {
        Testing::registerTestTypes();
        // The lens is given the temporary folder's path, which makes relative prefab folders such
        // as "prefabs/hat" resolve inside it.
        scene = std::make_unique<Scene>(Testing::makeLens(0, folder.path()));
        auto hat = scene->addSceneObject("hat");
        auto brim = scene->addSceneObject("brim");
        brim->setParent(hat.get(), false);
        hat->getTransform()->setLocalPosition(glm::vec3(0, 1, 0));
        auto top = Testing::addRecorder(*hat, "top", nullptr);
        Testing::addRecorder(*brim, "edge", nullptr)->target = top;
        // The placeholder file brings the folder into being before createAtPath() writes its own
        // files there.
        folder.write("prefabs/hat/.keep", "");
        Serialization::BinarySerializer writer;
        prefab = Prefab::createAtPath(hat.get(), folder.file("prefabs/hat"), writer);
        hat->destroy();
    }
    // Counts children as well as top-level objects: one hat instance adds 2, the hat and its brim.
    std::size_t objectCount() const { return scene->getAllSceneObjects().size(); }
};

}  // namespace

TEST(Prefab, RecordAndFreshInstances) {
    PrefabLens lens;
    Serialization::BinaryDeserializer meta(lens.folder.file("prefabs/hat/meta.bin"), lens.scene.get());
    EXPECT_EQ(meta.readString("type"), "Asset.Prefab");
    // The map turns the stored name into a number, so 2 means the record says "SceneObject". The
    // kind follows from what was passed to createAtPath().
    EXPECT_EQ(meta.readEnum("prefabType", {{"Asset", 1}, {"SceneObject", 2}}), 2);
    // Created from an absolute path, the prefab has no folder relative to the lens, and the stored
    // name stays empty.
    EXPECT_EQ(meta.readString("foldername"), "");

    // instantiate() returns a more general type because a prefab may also hold an asset; the cast
    // gives null if no scene object came out.
    auto first = std::dynamic_pointer_cast<SceneObject>(lens.prefab->instantiate());
    auto second = std::dynamic_pointer_cast<SceneObject>(lens.prefab->instantiate());
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->hasParent());
    EXPECT_EQ(first->getName(), "hat");
    EXPECT_EQ(first->getTransform()->getLocalPosition(), glm::vec3(0, 1, 0));
    EXPECT_NE(first->getUid(), second->getUid());
    ASSERT_EQ(first->getChildrenCount(), 1u);
    // Each copy's reference stays inside that copy.
    EXPECT_EQ(recorder(*first->getChild(0))->target.lock().get(), recorder(*first));
    EXPECT_EQ(recorder(*second->getChild(0))->target.lock().get(), recorder(*second));
}

TEST(Prefab, RelativeFoldersStayInsideTheLens) {
    PrefabLens lens;
    // This prefab is neither created nor loaded through the factory methods. Setting the folder is
    // enough for instantiate() to find the hat's files.
    Prefab stored(lens.scene.get());
    stored.setRelativeFolder("prefabs/hat");
    EXPECT_EQ(stored.getAbsoluteFolder(), lens.folder.file("prefabs/hat"));
    EXPECT_TRUE(std::dynamic_pointer_cast<SceneObject>(stored.instantiate()));
    // The setter accepts the path without complaint; the check happens when the absolute folder is
    // worked out, so that call is the one that throws.
    stored.setRelativeFolder("../../etc");
    EXPECT_THROW(stored.getAbsoluteFolder(), BV::Exception);
    stored.setRelativeFolder("prefabs/missing");
    // Any exception type will do here: what matters is that a missing folder doesn't quietly yield
    // null.
    EXPECT_ANY_THROW(stored.instantiate());
}

TEST(PrefabInstantiator, KeepsExactlyOneInstanceUnderItsObject) {
    PrefabLens lens;
    auto owner = lens.scene->addSceneObject("owner");
    auto instantiator = std::make_shared<PrefabInstantiator>();
    owner->addComponent(instantiator);
    const std::size_t before = lens.objectCount();

    // Setting the same prefab twice replaces the instance instead of adding to it. The count
    // therefore grows by 2, the hat and the brim, and not by 4.
    instantiator->setPrefab(lens.prefab.get());
    instantiator->setPrefab(lens.prefab.get());
    ASSERT_EQ(owner->getChildrenCount(), 1u) << "the first instance went before the second came";
    EXPECT_EQ(lens.objectCount(), before + 2);
    EXPECT_EQ(owner->getChild(0), instantiator->getInstance());

    // The instance is destroyed behind the component's back. The next setPrefab() has to cope with
    // an instance that is already gone and still end up with exactly one child.
    instantiator->getInstance()->destroy();
    instantiator->setPrefab(lens.prefab.get());
    EXPECT_EQ(owner->getChildrenCount(), 1u);

    // Null is refused before the current instance is touched, so the owner keeps its child.
    EXPECT_THROW(instantiator->setPrefab(nullptr), BV::Exception);
    EXPECT_EQ(owner->getChildrenCount(), 1u);
    // The instance belongs to the component: destroying the component takes the hat and the brim
    // with it and brings the count back to its starting value.
    instantiator->destroy();
    EXPECT_EQ(owner->getChildrenCount(), 0u);
    EXPECT_EQ(lens.objectCount(), before);
}

TEST(PrefabInstantiator, ACopyMakesItsOwnInstanceAtItsFirstStart) {
    PrefabLens lens;
    auto owner = lens.scene->addSceneObject("owner");
    auto instantiator = std::make_shared<PrefabInstantiator>();
    owner->addComponent(instantiator);
    instantiator->setPrefab(lens.prefab.get());
    // Lets the original get past its first update before it is copied, so the clone's start can be
    // seen separately from it.
    lens.scene->update();

    auto holder = lens.scene->addSceneObject("holder");
    auto copy = holder->copyWholeHierarchy(owner.get(), false);
    ASSERT_EQ(copy->getChildrenCount(), 1u) << "the instance's objects are copied as ordinary children";
    auto* clone = dynamic_cast<PrefabInstantiator*>(copy->getComponentList().at(0));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getPrefab(), lens.prefab);
    // The clone takes over the prefab but not the instance. The hat copied along with the
    // hierarchy is a plain child that the clone doesn't regard as its own.
    EXPECT_EQ(clone->getInstance(), nullptr);

    // The clone's first update makes its instance, so the copy now has 1 copied child and 1 made
    // by the clone. The original must not make another one.
    lens.scene->update();
    ASSERT_EQ(copy->getChildrenCount(), 2u);
    EXPECT_EQ(copy->getChild(1), clone->getInstance());
    EXPECT_EQ(owner->getChildrenCount(), 1u);
}

TEST(PrefabInstantiator, ScriptsSetPrefabsAtTheirLevel) {
    PrefabLens lens;
    auto owner = lens.scene->addSceneObject("owner");
    auto instantiator = std::make_shared<PrefabInstantiator>();
    owner->addComponent(instantiator);
    auto& binder = lens.scene->getScriptManager()->getBinder();
    // A local shared pointer is needed for the capture, as a member of lens can't be captured by
    // name. The lambda's own copy then keeps the prefab alive while the binder holds the function.
    auto prefab = lens.prefab;
    binder.addNativeFunction(
        "instantiator", [instantiator] { return instantiator; }, Infrastructure::VisibilityLevel::PUBLIC);
    binder.addNativeFunction(
        "prefab", [prefab] { return prefab; }, Infrastructure::VisibilityLevel::PUBLIC);
    EXPECT_EQ(Testing::evalScript(*lens.scene, "instantiator().setPrefab(prefab())"), "undefined");
    EXPECT_EQ(owner->getChildrenCount(), 1u);
    // The exception from setPrefab() reaches the script as an error whose text is the message, so
    // changing that wording breaks this expectation.
    EXPECT_EQ(Testing::evalScript(*lens.scene, "instantiator().setPrefab(null)"), "ERROR: Can't set nullptr as prefab");
    EXPECT_EQ(Testing::evalScript(*lens.scene, "prefab().isOfType('Asset')"), "true");
}

TEST(Prefab, RefusesOtherKindsBeforeWritingAnything) {
    QuorTesting::TempFolder folder;
    auto scene = Testing::makeScene();
    // A provider can be passed to createAtPath() but is neither an asset nor a scene object, the
    // two kinds a prefab can hold.
    Resources::BinFileProvider provider(scene.get(), BV::IO::FileInfo("data.bin", "/lens/", 0));
    Serialization::BinarySerializer writer;
    try {
        Prefab::createAtPath(&provider, folder.path() + "/", writer);
        ADD_FAILURE() << "a provider is no prefab";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Tried to create prefab from an unsupported type");
    }
    // A writer closed without any content serves as the reference. Equal bytes mean that the
    // refusal came before the first value was written.
    std::vector<char> written, untouched;
    writer.close(written);
    Serialization::BinarySerializer().close(untouched);
    EXPECT_EQ(written, untouched) << "no assets list is left behind";
    EXPECT_FALSE(std::filesystem::exists(folder.file("scene.scn")));
}

TEST(Prefab, LensFolderRecordsFindTheirFolderAgain) {
    PrefabLens lens;
    auto hat = lens.scene->addSceneObject("cap");
    Serialization::BinarySerializer writer;
    lens.folder.write("prefabs/cap/.keep", "");
    // Unlike createAtPath(), this takes a folder relative to the lens and leaves it set on the
    // returned prefab, though not in the record on disk.
    auto made = Prefab::create(hat.get(), "prefabs/cap", writer);
    EXPECT_EQ(made->getRelativeFolder(), "prefabs/cap");
    Serialization::BinaryDeserializer meta(lens.folder.file("prefabs/cap/meta.bin"), lens.scene.get());
    EXPECT_EQ(meta.readString("foldername"), "") << "the record on disk is the one saved at the absolute folder";

    // Loading from the lens takes the folder from its argument, so the empty stored name does not matter.
    auto loaded = Prefab::create(lens.scene.get(), "prefabs/cap");
    EXPECT_EQ(loaded->getRelativeFolder(), "prefabs/cap");
    EXPECT_EQ(loaded->getPrefabType(), Primitives::PrefabType::SceneObject);
    EXPECT_NE(loaded->getUid(), made->getUid()) << "uids are mapped when a record is read";
    auto copy = std::dynamic_pointer_cast<SceneObject>(loaded->instantiate());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getName(), "cap");

    // A stored asset record that holds no asset instantiates nothing and says so.
    Serialization::BinarySerializer content;
    // Replaces the content file with a scene object stored under the "asset" key. The prefab
    // loaded earlier sees the change, because instantiate() reads the file again.
    content.begin("asset");
    hat->write(&content);
    content.end();
    ASSERT_TRUE(content.writeToFile(lens.folder.file("prefabs/cap/scene.scn")));
    {
        // The capture has to exist before instantiate() runs, or the message would be logged
        // without being recorded.
        BV::Testing::LogCapture log;
        EXPECT_FALSE(loaded->instantiate());
        const auto lines = log.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Prefab failed to deserialize an asset."), lines.end());
    }

    // Refreshing takes kind and name from another folder and keeps the uid.
    Prefab stale(lens.scene.get());
    const BV::uid id = stale.getUid();
    stale.setName("old");
    stale.updateFromFolder(lens.scene.get(), "prefabs/hat");
    EXPECT_EQ(stale.getUid(), id);
    EXPECT_EQ(stale.getRelativeFolder(), "prefabs/hat");
    EXPECT_EQ(stale.getName(), "");
    EXPECT_TRUE(std::dynamic_pointer_cast<SceneObject>(stale.instantiate()));

    // Imports from absolute folders and from bytes read earlier.
    auto imported = Prefab::tryImportFromAbsoluteFolder(lens.scene.get(), lens.folder.file("prefabs/hat"));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->getAbsoluteFolder(), lens.folder.file("prefabs/hat"));
    EXPECT_EQ(imported->getRelativeFolder(), "");
    EXPECT_TRUE(std::dynamic_pointer_cast<SceneObject>(imported->instantiate()));
    // The tryImport calls answer null for a missing folder or empty bytes where create() throws.
    // getBytesFromIO() likewise reports a missing folder by an empty result, here even with a null
    // scene.
    EXPECT_FALSE(Prefab::tryImportFromAbsoluteFolder(lens.scene.get(), lens.folder.file("prefabs/none")));
    EXPECT_FALSE(Prefab::tryImportWithBytes(lens.scene.get(), lens.folder.file("prefabs/hat"), nullptr, {}));
    EXPECT_TRUE(Prefab::getBytesFromIO(nullptr, lens.folder.file("prefabs/none")).empty());

    // Folders outside the lens are refused before anything is written.
    auto other = lens.scene->addSceneObject("other");
    Serialization::BinarySerializer escaping;
    // Both overloads have to refuse the path, the one that would write a prefab there and the one
    // that would load from it.
    EXPECT_THROW(Prefab::create(other.get(), "../../outside", escaping), BV::Exception);
    EXPECT_THROW(Prefab::create(lens.scene.get(), "../../outside"), BV::Exception);
}

// A "meta.bin" holding another record (here a scene object) is refused without that record
// entering the scene, by every way of reading it.
TEST(Prefab, RecordsThatAreNoPrefabAreRefused) {
    PrefabLens lens;
    auto object = lens.scene->addSceneObject("intruder");
    Serialization::BinarySerializer writer;
    object->write(&writer);
    // folder.write() creates the file with its folder and returns the path, which writeToFile()
    // then fills with the scene object's record.
    ASSERT_TRUE(writer.writeToFile(lens.folder.write("prefabs/bad/meta.bin", "")));
    // Destroyed before the count is taken, so an object made from the record would show as an
    // increase at the end.
    object->destroy();
    const std::size_t objects = lens.objectCount();

    EXPECT_THROW(Prefab::create(lens.scene.get(), "prefabs/bad"), BV::Exception);
    // Fetching the bytes doesn't judge them: the unsuitable record comes back as it is, and the
    // import is where it gets refused.
    const auto bytes = Prefab::getBytesFromIO(lens.scene.get(), lens.folder.file("prefabs/bad"));
    EXPECT_FALSE(bytes.empty());
    EXPECT_FALSE(Prefab::tryImportWithBytes(lens.scene.get(), lens.folder.file("prefabs/bad"), nullptr, bytes));
    EXPECT_FALSE(Prefab::tryImportWithBytes(lens.scene.get(), lens.folder.file("prefabs/bad"), nullptr, {1, 2, 3}))
        << "damaged bytes too";
    Prefab kept(lens.scene.get());
    kept.setName("kept");
    kept.setRelativeFolder("prefabs/hat");
    // A failed refresh must leave the prefab as it was. Assigning name or folder before the
    // record's type is known would break the two expectations below.
    EXPECT_THROW(kept.updateFromFolder(lens.scene.get(), "prefabs/bad"), BV::Exception);
    EXPECT_EQ(kept.getName(), "kept");
    EXPECT_EQ(kept.getRelativeFolder(), "prefabs/hat");
    EXPECT_EQ(lens.objectCount(), objects);
}

// An asset two components share is stored once, and every instance gets one copy of it
// that its own components share.
TEST(Prefab, SharedAssetsAreListedOnceAndCopiedPerInstance) {
    PrefabLens lens;
    auto shared = std::make_shared<Primitives::ScriptAsset>(
        lens.scene.get(), std::make_shared<Resources::TextScriptProvider>(lens.scene.get()));
    auto holder = lens.scene->addSceneObject("holder");
    // Both components hold the same shared pointer, which is what makes the asset shared. A list
    // built per component would have 2 entries instead of the 1 expected below.
    for (int i = 0; i < 2; ++i) {
        auto component = std::make_shared<Components::ScriptComponent>();
        holder->addComponent(component);
        component->addInclude(shared);
    }
    lens.folder.write("prefabs/holder/.keep", "");
    Serialization::BinarySerializer writer;
    auto prefab = Prefab::createAtPath(holder.get(), lens.folder.file("prefabs/holder"), writer);
    Serialization::BinaryDeserializer content(lens.folder.file("prefabs/holder/scene.scn"), lens.scene.get());
    content.begin("assets");
    EXPECT_EQ(content.getCount(), 1);
    content.end();
    // The content's key depends on the kind: a scene object is stored under "scene", an asset
    // under "asset", and one file holds just one of the two.
    EXPECT_TRUE(content.hasValue("scene"));
    EXPECT_FALSE(content.hasValue("asset"));

    // Takes the first include of the component at the given index. It returns null if that
    // component is no ScriptComponent, and the assertion below stops the test on null before the
    // includes are compared.
    auto includeOf = [](const SceneObject& object, std::size_t index) {
        auto* component = dynamic_cast<Components::ScriptComponent*>(object.getComponentList().at(index));
        return component ? component->getAllIncludes().at(0) : nullptr;
    };
    auto first = std::dynamic_pointer_cast<SceneObject>(prefab->instantiate());
    auto second = std::dynamic_pointer_cast<SceneObject>(prefab->instantiate());
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(includeOf(*first, 0) && includeOf(*second, 0));
    // Equal within one instance and different between two: the copies are made once per
    // instantiation, neither once per component nor once per prefab. The original asset is not
    // handed out either.
    EXPECT_EQ(includeOf(*first, 0), includeOf(*first, 1));
    EXPECT_NE(includeOf(*first, 0), includeOf(*second, 0));
    EXPECT_NE(includeOf(*first, 0), shared);
    EXPECT_NE(includeOf(*first, 0)->getUid(), shared->getUid());
}
