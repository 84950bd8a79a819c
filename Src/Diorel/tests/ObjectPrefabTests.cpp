/*
 * Captures a scene subtree in an ObjectPrefab, turns it into bytes and builds it again. A HatScene
 * destroys the source right after the capture, so copies can come from the stored form alone, and
 * readBack() yields a second prefab that has gone through a serializer and a reader. The tests
 * instantiate from these and follow the recorders' weak targets to tell references inside the
 * subtree from those to live objects outside it. Later tests write records by hand to reach the
 * failure paths.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/ObjectPrefab.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/IdMappingContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using Primitives::ObjectPrefab;
using Testing::RecordingComponent;

namespace {

// The recorder has to be the first component added to its object, since position 0 is looked up. A
// first component of another type gives null from the cast, which callers would then dereference.
RecordingComponent* recorder(const SceneObject& object) {
    return dynamic_cast<RecordingComponent*>(object.getComponentList().at(0));
}

// "hat" with a child "brim": the brim's recorder refers to the hat's (inside), the hat's
// to the recorder of "anchor" outside the stored subtree.
struct HatScene {
    // Declared first and so destroyed last: the shared pointers below are released while the scene
    // they belong to still exists.
    std::unique_ptr<Scene> scene;
    std::shared_ptr<SceneObject> anchor;
    std::shared_ptr<SceneObject> parent;
    std::shared_ptr<ObjectPrefab> prefab;

    HatScene() {
        Testing::registerTestTypes();
        scene = Testing::makeScene();
        anchor = scene->addSceneObject("anchor");
        auto outside = Testing::addRecorder(*anchor, "anchor", nullptr);
        parent = scene->addSceneObject("parent");
        auto hat = scene->addSceneObject("hat");
        auto brim = scene->addSceneObject("brim");
        brim->setParent(hat.get(), false);
        hat->getTransform()->setLocalPosition(glm::vec3(0, 1, 0));
        auto top = Testing::addRecorder(*hat, "top", nullptr);
        // Target is a weak reference, so this link alone doesn't keep the anchor's recorder alive.
        // It is the one reference leaving the subtree, which is why the tests count exactly one
        // external reference.
        top->target = outside;
        Testing::addRecorder(*brim, "edge", nullptr)->target = top;
        // The capture has to come before destroy(): from here on the prefab is the source of every
        // hat the tests see.
        prefab = std::make_shared<ObjectPrefab>(scene.get(), BV::uid(), hat);
        hat->destroy();
    }

    // Sends the prefab through its scene form and returns the result, or null if the record read
    // is no ObjectPrefab. The anchor's components are registered under their uids before the
    // record is deserialized, so the stored outside uid has a live object to match. After a test
    // resets the anchor this step is skipped.
    std::shared_ptr<ObjectPrefab> readBack() {
        Serialization::BinarySerializer writer;
        writer.begin("asset");
        prefab->write(&writer);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        // In a scene file the outside objects are read by the same reader.
        if (anchor)
            for (auto* component : anchor->getComponentList())
                reader.getMappingContext()->addResolvingReference(component->getUid(), component->shared_from_this());
        reader.begin("asset");
        auto read = std::dynamic_pointer_cast<ObjectPrefab>(reader.deserializeSerializable(nullptr));
        reader.end();
        // References are resolved after the whole record has been read, when both the registered
        // outside objects and the prefab itself are known to the reader.
        reader.resolveReferences();
        return read;
    }
};

// A failed ASSERT returns from this helper alone, not from the calling test. It still keeps
// getChild(0) from being reached on a copy without children.
void expectWiredCopy(const SceneObject& copy, const SceneObject& anchor) {
    ASSERT_EQ(copy.getChildrenCount(), 1u);
    EXPECT_EQ(recorder(*copy.getChild(0))->target.lock().get(), recorder(copy)) << "inside stays inside";
    EXPECT_EQ(recorder(copy)->target.lock().get(), recorder(anchor)) << "outside is the live object";
}

TEST(ObjectPrefab, InstancesAreFreshCopiesWiredToTheSameOutsideObjects) {
    HatScene s;
    EXPECT_EQ(s.prefab->getExternalWeakRefCount(), 1u);
    // The same expectations run on the prefab captured in memory and on the one read back, so a
    // difference between the two forms shows up as a failure in one pass.
    for (const auto& prefab : {s.prefab, s.readBack()}) {
        ASSERT_TRUE(prefab);
        ASSERT_EQ(prefab->getExternalWeakRefCount(), 1u) << "the outside reference survives the scene form";
        // Two instances from one prefab are needed to show that neither uids nor recorders are
        // shared between copies, while both still point to the same anchor.
        auto first = prefab->instantiate(s.parent).root;
        auto second = prefab->instantiate(s.parent).root;
        ASSERT_TRUE(first && second);
        EXPECT_NE(first->getUid(), second->getUid());
        EXPECT_EQ(first->getParent(), s.parent.get());
        EXPECT_EQ(first->getName(), "hat");
        EXPECT_EQ(first->getTransform()->getLocalPosition(), glm::vec3(0, 1, 0));
        expectWiredCopy(*first, *s.anchor);
        expectWiredCopy(*second, *s.anchor);
        EXPECT_NE(recorder(*first), recorder(*second));
    }
    EXPECT_EQ(s.prefab->copy(nullptr, nullptr), nullptr);
}

TEST(ObjectPrefab, OutsideSceneObjectsAreHeldBeforeOutsideComponents) {
    Testing::registerTestTypes();
    auto scene = Testing::makeScene();
    auto root = scene->addSceneObject("root");
    // Each pass adds two references, first to a scene object and then to a component, so the
    // targets are met in alternating order. Four passes give the 8 outside references expected
    // below.
    for (int i = 0; i < 4; ++i) {
        auto object = scene->addSceneObject("object" + std::to_string(i));
        auto component = Testing::addRecorder(*scene->addSceneObject("owner" + std::to_string(i)), "c", nullptr);
        // Both pointers are converted to the common base by hand because a braced list needs one
        // element type.
        for (const std::shared_ptr<BV::Diorel::Serialization::SerializableWithUID>& target :
             {std::shared_ptr<BV::Diorel::Serialization::SerializableWithUID>(object),
              std::shared_ptr<BV::Diorel::Serialization::SerializableWithUID>(component)}) {
            auto child = scene->addSceneObject("child");
            child->setParent(root.get(), false);
            Testing::addRecorder(*child, "r", nullptr)->target = target;
        }
    }
    ObjectPrefab prefab(scene.get(), BV::uid(), root);
    const auto& outside = prefab.getExternalWeakRefs();
    ASSERT_EQ(outside.size(), 8u);
    // Indices 0 to 3 must be scene objects and 4 to 7 components. Keeping the order in which the
    // references were met would fail at index 1, where the first component would stand.
    for (std::size_t i = 0; i < outside.size(); ++i)
        EXPECT_EQ(dynamic_cast<SceneObject*>(outside[i].lock().get()) != nullptr, i < 4) << i;
}

TEST(ObjectPrefab, DestroyedOutsideObjectsAreSkipped) {
    HatScene s;
    s.anchor->destroy();
    // The fixture's own shared pointer has to go as well, or the anchor would stay alive and its
    // weak references could still be locked. A null anchor also tells readBack() to register
    // nothing.
    s.anchor.reset();
    s.scene->update();
    auto read = s.readBack();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getExternalWeakRefCount(), 0u) << "written without the destroyed anchor";
    // With a null parent the copy is placed at the top of the scene.
    auto copy = read->instantiate(nullptr).root;
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->hasParent());
}

TEST(ObjectPrefab, EmptyOrForeignDataIsRefusedAddingNothing) {
    HatScene s;
    // Taken after the fixture is built, so the count includes the anchor and the parent. Both
    // refusals below have to leave it unchanged.
    const auto before = s.scene->getAllSceneObjects().size();
    ObjectPrefab empty(s.scene.get(), BV::uid());
    EXPECT_THROW(empty.instantiate(s.parent), BV::Exception);

    // Bytes whose root record is an asset, as a crafted scene might hold.
    Serialization::BinarySerializer writer;
    ObjectPrefab(s.scene.get(), BV::uid()).write(&writer);
    std::vector<char> foreign;
    writer.close(foreign);
    // The outer record is well formed, with uid, type, data and two empty reference lists, so
    // reading it succeeds. The unsuitable content inside "data" is noticed at instantiate().
    Serialization::BinarySerializer outer;
    outer.begin("asset");
    outer.writeUid("uid", BV::uid());
    outer.writeString("type", "Asset.ObjectPrefab");
    outer.writeBytes("data", foreign.data(), static_cast<uint32_t>(foreign.size()));
    outer.begin("externalWeakRefs");
    outer.end();
    outer.begin("externalRefs");
    outer.end();
    outer.end();
    std::vector<char> bytes;
    outer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, s.scene.get());
    reader.begin("asset");
    auto crafted = std::dynamic_pointer_cast<ObjectPrefab>(reader.deserializeSerializable(nullptr));
    reader.end();
    ASSERT_TRUE(crafted);
    // A try block instead of EXPECT_THROW lets the message be compared too. Without the
    // ADD_FAILURE a call that didn't throw would pass unnoticed.
    try {
        crafted->instantiate(s.parent);
        ADD_FAILURE() << "an asset root is no scene object";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Object prefab's root is no scene object");
    }
    EXPECT_EQ(s.scene->getAllSceneObjects().size(), before);
    EXPECT_EQ(s.parent->getChildrenCount(), 0u);
}

TEST(ObjectPrefab, ARecordWithoutDataFailsAsAMissingKey) {
    HatScene s;
    Serialization::BinarySerializer writer;
    // The fields are written at the top level, without begin(), because read() is called directly
    // on the prefab here and not through deserializeSerializable().
    writer.writeUid("uid", BV::uid());
    writer.writeString("type", "Asset.ObjectPrefab");
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, s.scene.get());
    ObjectPrefab read(s.scene.get(), BV::uid());
    try {
        read.read(&reader);
        ADD_FAILURE() << "\"data\" is required";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Header 'data' is not found during deserialization");
    }
}

}  // namespace
