// The scene's serialization system as a lens script and its host use it together.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Scripting/Serialization/SerializationSystem.h"
#include "Src/Diorel/tests/ScriptLensFixture.h"

using namespace BV::Diorel;
using Testing::ScriptLens;

namespace {
// The message of what `call` throws, or "" when it returns.
template <typename F>
std::string failureOf(F&& call) {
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

    EXPECT_EQ(lens.eval("serializationSystem.setDeserializeCallback(3)"), "ERROR: Argument 0: expected EventCallback");
    EXPECT_EQ(host->deserializeData("z"), 1) << "a refused callback replaces nothing";
}

TEST(SceneSerializationSystem, TheLensTellsTheHostItsDataChanged) {
    ScriptLens lens;
    std::vector<std::string> updates;
    lens.eval("serializationSystem.dataUpdated('before')");  // no host callback yet: only a warning
    lens.scene->getSerializationSystem()->setOnDataUpdatedCallback(
        [&updates](const std::string& data) { updates.push_back(data); });
    lens.eval("serializationSystem.dataUpdated('{\"level\":3}')");
    EXPECT_EQ(updates, std::vector<std::string>{"{\"level\":3}"});
}

TEST(SceneSerializationSystem, OnlyInternalLensesSeeIt) {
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
    lens.scene.reset();
    EXPECT_EQ(failureOf([&] { host->deserializeData("x"); }), "Deserialize callback has not been set");
}
}  // namespace
