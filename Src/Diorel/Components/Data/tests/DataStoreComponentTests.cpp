// The data store component: its store through the scene file, copies, text and script face.

#include <gtest/gtest.h>

#include <string>

#include "Src/Diorel/Components/Data/DataStoreComponent.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/Factory.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {

// Checks that a data store component keeps, loses and shares its store as expected through scene
// files, copies and scripts. The parameterised suite writes a scene in one form, reads it back and
// looks the components up by object name. The later tests work on live components, changing the
// store and then looking at the written bytes, the copy, the text or the script's answer. A
// component starts with an empty store of its own, and setStore(nullptr) takes it away, so each
// test sets up its states from those two.
class DataStoreSceneFile : public ::testing::TestWithParam<SceneForm> {};

// A filled store comes back with its entries; a new component's empty store is written as
// an empty "store"; a dropped store is not written, and reading gives the empty store back.
TEST_P(DataStoreSceneFile, StoresRoundTripAndAbsentStoresReadEmpty) {
    auto scene = Testing::makeScene();
    auto filled = std::make_shared<DataStoreComponent>();
    scene->addSceneObject("filled")->addComponent(filled);
    filled->getStore()->putInt("lives", 3);
    filled->getStore()->putString("name", "quor");
    auto empty = std::make_shared<DataStoreComponent>();
    scene->addSceneObject("empty")->addComponent(empty);
    auto dropped = std::make_shared<DataStoreComponent>();
    scene->addSceneObject("dropped")->addComponent(dropped);
    // Without this call the component would still hold the empty store it was made with, and would
    // repeat the "empty" case.
    dropped->setStore(nullptr);

    auto loaded = Testing::roundTrip(*scene, GetParam());
    for (const char* name : {"filled", "empty", "dropped"}) {
        SCOPED_TRACE(name);
        auto read = Testing::findComponent<DataStoreComponent>(*loaded, name);
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->getStore()) << "every read component has a store";
        // "filled" got two entries, lives and name, so it expects 2; the other two expect 0,
        // although only one of them was written with a store.
        EXPECT_EQ(read->getStore()->size(), std::string(name) == "filled" ? 2u : 0u);
    }
    auto read = Testing::findComponent<DataStoreComponent>(*loaded, "filled");
    EXPECT_EQ(read->getStore()->getValue<int32_t>("lives"), 3);
    EXPECT_EQ(read->getStore()->getValue<std::string>("name"), "quor");
    // Reading builds a new store, so the loaded scene shares no entries with the one it was
    // written from.
    EXPECT_NE(read->getStore(), filled->getStore());
}

INSTANTIATE_TEST_SUITE_P(Forms, DataStoreSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

// Only a component with a store writes the key.
TEST(DataStoreComponent, TheKeyIsWrittenOnlyWithAStore) {
    auto scene = Testing::makeScene();
    auto component = std::make_shared<DataStoreComponent>();
    scene->addSceneObject("o")->addComponent(component);
    // Each call writes the scene afresh, so the second search sees the dropped store. The search
    // is case-sensitive: "DataStoreComponent" with its capital S does not match "store".
    const auto text = [&] {
        const auto bytes = Testing::writeScene(*scene, SceneForm::Binary);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_NE(text().find("store"), std::string::npos);
    component->setStore(nullptr);
    EXPECT_EQ(text().find("store"), std::string::npos);
}

TEST(DataStoreComponent, CopiesOwnTheirStoresAndTheTextNamesAMissingOne) {
    auto scene = Testing::makeScene();
    auto source = std::make_shared<DataStoreComponent>();
    auto object = scene->addSceneObject("source");
    object->addComponent(source);
    source->getStore()->putInt("a", 1);
    auto target = scene->addSceneObject("target");
    auto* copy = dynamic_cast<DataStoreComponent*>(source->copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->getStore());
    EXPECT_NE(copy->getStore(), source->getStore());
    EXPECT_EQ(copy->getStore()->getValue<int32_t>("a"), 1);
    // The copy now holds a=2 and b=3. The source must still show a=1 and no b, which fails if both
    // point to one store.
    copy->getStore()->putInt("a", 2);
    copy->getStore()->putInt("b", 3);
    EXPECT_EQ(source->getStore()->getValue<int32_t>("a"), 1);
    EXPECT_FALSE(source->getStore()->hasValueForKey("b"));

    const std::string withStore = source->toString();
    EXPECT_NE(withStore.find(", " + source->getStore()->toString()), std::string::npos) << withStore;
    source->setStore(nullptr);
    const std::string without = source->toString();
    // The suffix ", no store" is 10 characters long. A text shorter than that would make substr
    // throw instead of failing the comparison.
    EXPECT_EQ(without.substr(without.size() - 10), ", no store") << without;
    // Copying keeps the missing store missing, unlike reading from a file, which puts an empty one
    // in its place.
    auto* copyOfNone = dynamic_cast<DataStoreComponent*>(source->copy(target.get(), nullptr));
    ASSERT_NE(copyOfNone, nullptr);
    EXPECT_FALSE(copyOfNone->getStore());
}

// The store property at the internal level: read, replaced, dropped with null; a number is
// refused and the store stays.
TEST(DataStoreComponent, ScriptsReadReplaceAndDropTheStore) {
    EXPECT_TRUE(DiorelContext::current()->getFactory().hasActivator(DataStoreComponent::typeNameString,
                                                                    Infrastructure::VisibilityLevel::INTERNAL));
    Testing::ScriptSceneFixture s(Infrastructure::VisibilityLevel::INTERNAL);
    auto component = std::make_shared<DataStoreComponent>();
    s.scene->addSceneObject("d")->addComponent(component);
    component->getStore()->putInt("n", 7);
    auto other = std::make_shared<DataStoreComponent>();
    s.scene->addSceneObject("e")->addComponent(other);
    other->getStore()->putInt("n", 9);
    // The lambdas capture the local pointers by reference, so scripts may call data() and other()
    // only while those locals live.
    s.publish("data", [&] { return component; });
    s.publish("other", [&] { return other; });
    EXPECT_EQ(s.eval("data().store.getInt('n')"), "7");
    // rfind with position 0 matches only at the start, so this accepts any error text that begins
    // with "ERROR".
    EXPECT_EQ(s.eval("data().store = 5").rfind("ERROR", 0), 0u);
    EXPECT_EQ(s.eval("data().store.getInt('n')"), "7");
    EXPECT_EQ(s.eval("(function() { data().store = other().store; return data().store.getInt('n'); })()"), "9");
    // Assigning from script shares the store instead of copying it: the answer went from 7 to 9
    // because both components now hold the same object.
    EXPECT_EQ(component->getStore(), other->getStore());
    EXPECT_EQ(s.eval("(function() { data().store = null; return data().store; })()"), "null");
    EXPECT_FALSE(component->getStore());

    Testing::ScriptSceneFixture lens(Infrastructure::VisibilityLevel::PUBLIC);
    EXPECT_EQ(lens.eval("typeof DataStoreComponent"), "undefined") << "the class is internal";
}

}  // namespace
