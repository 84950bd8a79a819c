// The scene's serialization system as a lens script and its host use it together.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"
#include "Src/Diorel/Core/Serialization/SerializationSystem.h"
#include "Src/Diorel/tests/ScriptLensFixture.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using Testing::ScriptLens;

namespace {
// The message of what `call` throws, or "" when it returns.
template <typename F>
std::string failureOf(F&& call) {
    // Types derived from std::exception are the ones turned into text; anything else thrown leaves
    // the helper and fails the test by itself. An exception with an empty message would look like
    // a plain return, so the texts expected below are never empty.
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(SceneSerializationSystem, TheHostHandsTheLensDataThroughItsScriptCallback) {
    ScriptLens lens;
    std::shared_ptr<Serialization::ISerializationSystem> host = lens.scene->getSerializationSystem();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(failureOf([&] { host->deserializeData("early"); }), "Deserialize callback has not been set");

    // The callback answers the length of its data, so "abcdefg" must come back as 7. It throws for
    // 'bad' before the push, which is why seen does not change after a failed call.
    lens.component(
        "seen = [];"
        "serializationSystem.setDeserializeCallback(function(data) {"
        "  if (data === 'bad') throw new Error('cannot read ' + data);"
        "  seen.push(data); return data.length;"
        "});");
    lens.turnOn();
    EXPECT_EQ(lens.eval("serializationSystem.isOfType('SerializationSystem')"), "true");
    EXPECT_EQ(host->deserializeData("abcdefg"), 7);
    EXPECT_EQ(lens.eval("seen.join()"), "abcdefg");

    // A throwing callback fails the host's call; the lens keeps its callback and its data.
    EXPECT_NE(failureOf([&] { host->deserializeData("bad"); }).find("cannot read bad"), std::string::npos);
    EXPECT_EQ(lens.eval("seen.join()"), "abcdefg");
    EXPECT_EQ(host->deserializeData("xy"), 2);
    EXPECT_EQ(lens.eval("seen.join()"), "abcdefg,xy");

    // The number 3 is turned away while the argument is being converted, so the callback from the
    // component's script stays in place. The next call shows it: "z" still answers its length, 1.
    EXPECT_EQ(lens.eval("serializationSystem.setDeserializeCallback(3)"), "ERROR: Argument 0: expected EventCallback");
    EXPECT_EQ(host->deserializeData("z"), 1) << "a refused callback replaces nothing";
}

TEST(SceneSerializationSystem, TheLatestCallbackAnswersItsNumberAsAnInteger) {
    ScriptLens lens;
    auto host = lens.scene->getSerializationSystem();
    lens.eval("seen = []");
    lens.eval("serializationSystem.setDeserializeCallback(function(d) { seen.push('first ' + d); return 1; })");
    // Registering again replaces the first function. The three inputs make it answer a whole
    // number, a fraction and a text, one for each way the answer can convert.
    lens.eval(
        "serializationSystem.setDeserializeCallback(function(d) {"
        "  seen.push(d); return d === 'frac' ? 2.9 : d === 'text' ? 'seven' : 7; })");
    EXPECT_EQ(host->deserializeData("data"), 7);
    // The fraction is cut off, not rounded: 2.9 becomes 2, where rounding would give 3.
    EXPECT_EQ(host->deserializeData("frac"), 2);
    EXPECT_EQ(lens.eval("seen.join()"), "data,frac") << "only the second callback runs";
    // A plain try is used because both the exception's type and its exact text matter. ADD_FAILURE
    // is reached only when the call returns; an exception of another type leaves the test and
    // fails it too.
    try {
        host->deserializeData("text");
        ADD_FAILURE() << "a callback answering a text must fail";
    } catch (const BV::JavascriptException& e) {
        EXPECT_STREQ(e.what(), "[Diorel] Argument -1: Value is not a number");
    }
}

TEST(SceneSerializationSystem, EngineCallbacksAreNativeOrRefusedWhenEmpty) {
    ScriptLens lens;
    auto system = std::dynamic_pointer_cast<Serialization::SerializationSystem>(lens.scene->getSerializationSystem());
    ASSERT_NE(system, nullptr);
    using Callback = Serialization::SerializationSystem::DeserializeCallback;
    // The native callback answers ten times the length, so "abc" gives 3 * 10 = 30 and cannot be
    // mistaken for a callback that answers the bare length.
    system->setDeserializeCallbackObject(
        Callback::fromNative([](const std::string& data) { return static_cast<int>(data.size()) * 10; }));
    EXPECT_EQ(system->deserializeData("abc"), 30);
    // An empty callback object is accepted here and fails only when data arrives. Its message also
    // differs from the one for a callback that was never set.
    system->setDeserializeCallbackObject(std::make_shared<Callback>());
    EXPECT_EQ(failureOf([&] { system->deserializeData("abc"); }), "Invalid callback type");
}

TEST(SceneSerializationSystem, TypeTestAndTypeName) {
    ScriptLens lens;
    auto system = std::dynamic_pointer_cast<Serialization::SerializationSystem>(lens.scene->getSerializationSystem());
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->isOfType("SerializationSystem"));
    EXPECT_TRUE(system->isOfType("ScriptObject"));
    EXPECT_FALSE(system->isOfType("SerializableWithUID"));
    // The type name is the one ScriptObject gives.
    EXPECT_EQ(system->getTypeName(), "ScriptObject.ScriptObject");
    EXPECT_EQ(lens.eval("serializationSystem.getTypeName()"), "ScriptObject.ScriptObject");
}

// The smallest class the uid comparison can be tried on: it passes its uid on to the base and adds
// nothing but a type name.
struct Identified final : Serialization::SerializableWithUID {
    explicit Identified(const BV::uid& id) : SerializableWithUID(id) {}
    std::string_view getTypeName() const override { return "Identified"; }
};

TEST(SceneSerializationSystem, IsSameComparesBothHalvesOfTheUids) {
    // The uids below differ from (7, 9) in one half at a time: (7, 8) in the second, (6, 9) in the
    // first. A comparison that skipped either half would call one of those pairs the same.
    auto a = std::make_shared<Identified>(BV::uid(7, 9));
    EXPECT_TRUE(a->isSame(a));
    EXPECT_TRUE(a->isSame(std::make_shared<Identified>(BV::uid(7, 9)))) << "another object of the same uid";
    EXPECT_FALSE(a->isSame(std::make_shared<Identified>(BV::uid(7, 8))));
    EXPECT_FALSE(a->isSame(std::make_shared<Identified>(BV::uid(6, 9))));
    EXPECT_FALSE(a->isSame(nullptr));
}

TEST(SceneSerializationSystem, TheLensTellsTheHostItsDataChanged) {
    ScriptLens lens;
    std::vector<std::string> updates;
    {
        // The capture lives in its own block, so it sees just the call made while no host callback
        // is set.
        BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
        lens.eval("serializationSystem.dataUpdated('before')");  // no host callback yet: only a warning
        EXPECT_EQ(log.count("Warning: 'dataUpdated' called but 'onDataUpdatedCallback' not set."), 1u);
    }
    lens.scene->getSerializationSystem()->setOnDataUpdatedCallback(
        [&updates](const std::string& data) { updates.push_back(data); });
    lens.eval("serializationSystem.dataUpdated('{\"level\":3}')");
    // The list holds the second text alone: 'before', sent while nobody listened, is not kept and
    // delivered later.
    EXPECT_EQ(updates, std::vector<std::string>{"{\"level\":3}"});
}

TEST(SceneSerializationSystem, OnlyInternalLensesSeeIt) {
    // A lens made with 25 sees the object and one made with 50 does not. In a script, typeof on an
    // unknown name gives "undefined" instead of throwing, so the second check needs no error
    // handling.
    ScriptLens internal(25);
    EXPECT_EQ(internal.eval("typeof serializationSystem.dataUpdated"), "function");
    ScriptLens restricted(50);
    EXPECT_EQ(restricted.eval("typeof serializationSystem"), "undefined");
    EXPECT_NE(restricted.scene->getSerializationSystem(), nullptr) << "the host reaches it at every level";
}

TEST(SceneSerializationSystem, AHostHoldingItPastTheSceneNoLongerReachesTheLens) {
    ScriptLens lens;
    lens.eval("serializationSystem.setDeserializeCallback(function(d) { return 1; })");
    auto host = lens.scene->getSerializationSystem();
    ASSERT_EQ(host->deserializeData("x"), 1);
    // The host's shared pointer keeps the system alive after the lens lets go of its scene, but
    // the script callback is gone by then. The call therefore fails with the same message as
    // before any callback was set.
    lens.scene.reset();
    EXPECT_EQ(failureOf([&] { host->deserializeData("x"); }), "Deserialize callback has not been set");
}
}  // namespace
