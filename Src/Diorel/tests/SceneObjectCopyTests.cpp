/*
 * Builds a small scene tree and checks what copying does to structure, uids, references and
 * wake-up, for whole hierarchies, single objects, lone components and script values. Recorders
 * serve as probes: they carry a payload, a weak target reference and a shared log. A reference
 * whose target was copied too must lead to the new target, and one whose target lay outside the
 * copy must stay as it was. Each test builds its own fixture, so the changes it makes to the tree
 * stay local to it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/Core/ScriptInputs/ValuesManager.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using Testing::RecordingComponent;

namespace {

// A component class that forgot its copy.
class Uncopyable : public Component {
public:
    std::string_view getTypeName() const override { return "Component.TestUncopyable"; }
};

// Walks in pre-order: the object's uid, its components' uids, then each child's subtree. Two trees
// of the same shape therefore give lists that can be compared index by index.
std::vector<BV::uid> uidsOf(const SceneObject& root) {
    std::vector<BV::uid> uids{root.getUid()};
    for (Component* component : root.getComponentList())
        uids.push_back(component->getUid());
    for (SceneObject* child : root.getChildren()) {
        auto below = uidsOf(*child);
        uids.insert(uids.end(), below.begin(), below.end());
    }
    return uids;
}

RecordingComponent* recorder(const SceneObject& object, std::size_t index) {
    return dynamic_cast<RecordingComponent*>(object.getComponentList().at(index));
}

// source S (two recorders, the second not saved) with child K, whose recorder refers
// to S's first recorder (inside the copy) and whose second refers to an outside object.
struct Fixture {
    // Member order matters: the initializers below run top to bottom and call addSceneObject on
    // this scene. Destruction runs the other way, so the fixture's handles are let go before the
    // scene.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<RecordingComponent::Log> log = std::make_shared<RecordingComponent::Log>();
    std::shared_ptr<SceneObject> receiver = scene->addSceneObject("R");
    std::shared_ptr<SceneObject> outside = scene->addSceneObject("outside");
    std::shared_ptr<SceneObject> source = scene->addSceneObject("S");
    std::shared_ptr<SceneObject> child = scene->addSceneObject("K");
    std::shared_ptr<RecordingComponent> first, unsaved, inner, toOutside;

    Fixture() {
        source->setLayer(0x6);
        source->setUserEnabled(false);
        source->getTransform()->setLocalScale(glm::vec3(2.0f));
        source->getTransform()->setLocalPosition(glm::vec3(1, 2, 3));
        source->getTransform()->setSegmentScaleCompensateDirect(true);
        first = Testing::addRecorder(*source, "first", log);
        first->payload = 7;
        unsaved = Testing::addRecorder(*source, "unsaved", log);
        unsaved->setDoNotSave(true);
        child->setParent(source.get(), false);
        inner = Testing::addRecorder(*child, "inner", log);
        inner->target = first;
        toOutside = Testing::addRecorder(*child, "toOutside", log);
        toOutside->target = outside;
        // Whatever setup logged is dropped, so a test can compare the whole log with just what the
        // copy produced.
        log->clear();
    }
};

}  // namespace

TEST(SceneObjectCopy, HierarchyCopyDuplicatesTheSubtreeAndRedirectsInnerReferences) {
    Fixture f;
    // This points down from a component of S to the object K, while inner points up from K to a
    // component of S, so redirection is checked in both directions.
    f.unsaved->target = f.child;  // a scene object inside the subtree
    auto copy = f.receiver->copyWholeHierarchy(f.source.get(), false);

    ASSERT_EQ(f.receiver->getChildrenCount(), 1u);
    EXPECT_EQ(f.receiver->getChild(0), copy);
    EXPECT_EQ(copy->getName(), "S");
    EXPECT_FALSE(copy->isUserEnabled());
    EXPECT_EQ(copy->getLayer(), 0x6u);
    EXPECT_EQ(copy->getTransform()->getLocalScale(), glm::vec3(2.0f));
    EXPECT_EQ(copy->getTransform()->getLocalPosition(), glm::vec3(1, 2, 3));
    // The source has this flag set to true, yet the copy reads false: unlike scale and position,
    // it is not carried over.
    EXPECT_FALSE(copy->getTransform()->getSegmentScaleCompensate());
    ASSERT_EQ(copy->getComponentList().size(), 2u);
    EXPECT_EQ(recorder(*copy, 0)->payload, 7);
    ASSERT_EQ(copy->getChildrenCount(), 1u);
    SceneObject& childCopy = *copy->getChild(0);
    EXPECT_EQ(childCopy.getName(), "K");

    // Inside the subtree the reference follows the copy; outside it keeps its target.
    EXPECT_EQ(recorder(childCopy, 0)->target.lock().get(), recorder(*copy, 0));
    EXPECT_EQ(recorder(childCopy, 1)->target.lock(), f.outside);
    EXPECT_EQ(recorder(*copy, 1)->target.lock().get(), &childCopy);
    EXPECT_EQ(f.inner->target.lock(), f.first) << "the source is unchanged";

    // Only the unsaved component keeps its uid; every copy was woken.
    auto before = uidsOf(*f.source), after = uidsOf(*copy);
    ASSERT_EQ(before.size(), after.size());
    // The walk gives S, first, unsaved, K, inner, toOutside. Both arguments are booleans: at index
    // 2 the uids match and the copy's uid is that of unsaved, so true equals true; at the other
    // five both are false.
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i] == after[i], after[i] == f.unsaved->getUid()) << i;
    // The copies log under their sources' names into the same log, S's components ahead of K's.
    // They wake although the copied S is disabled by its own flag.
    EXPECT_EQ(*f.log, (RecordingComponent::Log{"first.awake", "unsaved.awake", "inner.awake", "toOutside.awake"}));
}

TEST(SceneObjectCopy, CopyUnderItselfCoversTheSubtreeAsItWas) {
    Fixture f;
    // Source and receiver are the same object, so the copy joins the very child list being copied.
    // S ends up with K and the copy, and the copy holds just its own K.
    auto copy = f.source->copyWholeHierarchy(f.source.get(), false);
    ASSERT_EQ(f.source->getChildrenCount(), 2u);
    EXPECT_EQ(f.source->getChild(1), copy);
    EXPECT_EQ(copy->getChildrenCount(), 1u) << "the copy does not contain itself";

    auto sibling = f.receiver->copyWholeHierarchy(f.child.get(), false);
    EXPECT_EQ(recorder(*sibling, 0)->target.lock(), f.first) << "the target was outside this copy";
}

TEST(SceneObjectCopy, SingleObjectCopyTakesComponentsButNoChildren) {
    Fixture f;
    f.unsaved->target = f.first;  // a reference from one copied component to another
    auto copy = f.receiver->copySceneObject(f.source.get());
    EXPECT_EQ(copy->getChildrenCount(), 0u);
    ASSERT_EQ(copy->getComponentList().size(), 2u);
    EXPECT_EQ(recorder(*copy, 1)->target.lock().get(), recorder(*copy, 0));
    // A whole-hierarchy copy leaves this component's uid unchanged; the single-object copy gives
    // it a new one in spite of its not-saved mark.
    EXPECT_NE(recorder(*copy, 1)->getUid(), f.unsaved->getUid()) << "every component was recorded";
}

TEST(SceneObjectCopy, ComponentCopyAndRefusals) {
    Fixture f;
    auto copy = f.receiver->copyComponent(f.first);
    EXPECT_EQ(copy->getOwner(), f.receiver.get());
    EXPECT_NE(copy->getUid(), f.first->getUid());
    EXPECT_TRUE(copy->isAwake());
    EXPECT_EQ(f.first->getOwner(), f.source.get());

    auto uncopyable = std::make_shared<Uncopyable>();
    f.source->addComponent(uncopyable);
    // A call that returns is recorded as a failure without stopping the later cases, while an
    // exception of another type escapes the helper and fails the test. The message must match in
    // full.
    auto expectThrows = [](auto&& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << message;
        } catch (const BV::Exception& e) {
            EXPECT_STREQ(e.what(), message.c_str());
        }
    };
    expectThrows([&] { f.receiver->copyComponent(uncopyable); },
                 "You probably forgot to override copy method in your component");
    expectThrows([&] { f.receiver->copyComponent(nullptr); }, "SceneObject::copyComponent component is null");
    expectThrows([&] { f.receiver->copyWholeHierarchy(nullptr, false); },
                 "SceneObject::copyWholeHierarchy: Scene object is null");
    expectThrows([&] { f.receiver->copySceneObject(nullptr); }, "SceneObject::copySceneObject: Scene object is null");
    // The fixture's shared pointer keeps the destroyed object in memory, so the raw pointers
    // passed below are still valid and the refusal comes from its destroyed state.
    f.outside->destroy();
    expectThrows([&] { f.receiver->copyWholeHierarchy(f.outside.get(), false); },
                 "SceneObject::copyWholeHierarchy: Scene object has been destroyed");
    expectThrows([&] { f.receiver->copySceneObject(f.outside.get()); },
                 "SceneObject::copySceneObject: Scene object has been destroyed");
}

TEST(SceneObjectCopy, ScriptValuesCopyUnderTheContext) {
    Fixture f;
    ValuesManager values;
    auto number = std::make_shared<FloatValue>(BV::uid());
    number->setValue(2.5f);
    auto list = std::make_shared<SerializableArrayValue>(BV::uid());
    list->setValue({f.first, f.outside, nullptr});
    values.addValue(number);
    values.addValue(list);

    Serialization::ReferenceSerializationContext context(f.scene.get(), false);
    // Writing records the uids of what is about to be copied, so it comes before the copies. The
    // number's uid is recorded by hand and the list's is not, which is why the list's copy keeps
    // its old uid. References are resolved last, once the object and the values both have copies.
    f.source->write(&context);
    context.writeUid("uid", number->getUid());
    auto sourceCopy = f.source->copyInternal(&context, true);
    auto copied = values.copy(&context);
    context.resolveReferences();

    ASSERT_EQ(copied->getValues().size(), 2u);
    auto* numberCopy = dynamic_cast<FloatValue*>(copied->getValues()[0].get());
    ASSERT_NE(numberCopy, nullptr);
    EXPECT_EQ(numberCopy->getValue(), 2.5f);
    EXPECT_EQ(numberCopy->getUid(), context.getNewUid(number->getUid()));
    EXPECT_NE(numberCopy->getUid(), number->getUid());
    auto* listCopy = dynamic_cast<SerializableArrayValue*>(copied->getValues()[1].get());
    ASSERT_NE(listCopy, nullptr);
    EXPECT_EQ(listCopy->getUid(), list->getUid()) << "not recorded: keeps its uid";
    ASSERT_EQ(listCopy->getValue().size(), 3u);
    EXPECT_EQ(listCopy->getValue()[0].get(), recorder(*sourceCopy, 0));
    EXPECT_EQ(listCopy->getValue()[1], f.outside);
    EXPECT_EQ(listCopy->getValue()[2], nullptr);

    auto free = values.copy(nullptr);
    EXPECT_NE(free->getValues()[0]->getUid(), number->getUid()) << "without a context copies get new uids";
}
