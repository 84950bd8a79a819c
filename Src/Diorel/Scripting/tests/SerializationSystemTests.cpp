/*
 * Checks the two directions of SerializationSystem: deserializeData() calls the function a script
 * has registered and returns its number to the host, and dataUpdated() hands a script's string to
 * a host callback. The fixture shares one system with its scripts through serializationSystem(),
 * and `entered` counts how often the system takes the execution context. The last test covers
 * isSame() on objects with uids.
 */
#include <gtest/gtest.h>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Scripting/Serialization/SerializableWithUIDBinding.h"
#include "Src/Diorel/Scripting/Serialization/SerializationSystem.h"
#include "Src/Diorel/Scripting/tests/ScriptTestSupport.h"
#include "testing/engine/LogCapture.h"

namespace BV::ScriptTests {
namespace {
using Diorel::Serialization::SerializationSystem;

struct Identified : Diorel::ScriptObject {
    // The first half of the uid is fixed, so the serial alone decides equality.
    explicit Identified(long long serial) : uid{1000, serial} {}
    std::pair<long long, long long> getUid() const { return uid; }
    std::pair<long long, long long> uid;
};

class SerializationSystemTest : public ::testing::Test {
protected:
    SerializationSystemTest() {
        // The level has to be set before the bindings are made, since it decides at registration
        // which members exist.
        f.binder->setLevel(Diorel::Infrastructure::VisibilityLevel::INTERNAL);
        SerializationSystem::bindScript(*f.binder);
        Diorel::Serialization::bindSerializableWithUID<Identified>(*f.binder);
        f.binder->addNativeFunction(
            "serializationSystem", [this] { return system; }, 100);
        // Makes a new object per call, so identified(1) twice gives two objects with equal uids.
        f.binder->addNativeFunction(
            "identified", [](int serial) { return std::make_shared<Identified>(serial); }, 100);
    }
    ScriptFixture f;
    int entered = 0;
    // Declared after f, so this reference to the system is dropped before the engine.
    std::shared_ptr<SerializationSystem> system = std::make_shared<SerializationSystem>([this] {
        ++entered;
        return Common::Detail::makeGuard([] {});
    });
};

TEST_F(SerializationSystemTest, DeserializeRunsTheLatestScriptCallback) {
    EXPECT_THROW(
        {
            try {
                // The inner try checks the message and rethrows, so that EXPECT_THROW can still
                // check the type.
                system->deserializeData("x");
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "Deserialize callback has not been set");
                throw;
            }
        },
        Exception);
    // The second registration replaces the first, so `seen` gets no entry starting with "first". A
    // fractional result is cut, not rounded: 2.9 becomes 2.
    f.eval(
        "var seen = []; serializationSystem().setDeserializeCallback(function(d) { seen.push('first' + d); return 1; });"
        "serializationSystem().setDeserializeCallback(function(d) { seen.push(d); return d === 'frac' ? 2.9 : 7; });");
    EXPECT_EQ(system->deserializeData("data"), 7);
    EXPECT_EQ(system->deserializeData("frac"), 2);
    EXPECT_EQ(f.eval("seen.join()"), "data,frac");
    // Two and not three: the call made before a callback was set failed without taking the
    // context.
    EXPECT_EQ(entered, 2);
}

TEST_F(SerializationSystemTest, CallbackFailuresReachTheHost) {
    BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    f.eval(
        "serializationSystem().setDeserializeCallback(function(d) { if (d === 'bad') throw new Error('nope'); return 'text'; })");
    EXPECT_THROW(system->deserializeData("bad"), JavascriptException);
    try {
        system->deserializeData("fine");
        FAIL();
    } catch (const JavascriptException& e) {
        // The callback's return value is reported like an argument, at position -1.
        EXPECT_STREQ(e.what(), "[Diorel] Argument -1: Value is not a number");
    }
    // A value that is not a function is refused at registration, not at the first call.
    EXPECT_EQ(f.errorOf("serializationSystem().setDeserializeCallback(5)"), "Argument 0: expected EventCallback");
}

TEST_F(SerializationSystemTest, DataUpdatedGoesToTheHostCallback) {
    {
        BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
        // With no host callback the call still returns normally and leaves a single warning.
        f.eval("serializationSystem().dataUpdated('early')");
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "Warning: 'dataUpdated' called but 'onDataUpdatedCallback' not set.");
    }
    std::string received;
    system->setOnDataUpdatedCallback([&](const std::string& data) { received = data; });
    f.eval("serializationSystem().dataUpdated('{\"score\": 3}')");
    EXPECT_EQ(received, "{\"score\": 3}");
}

TEST_F(SerializationSystemTest, TypeTestAndLevel) {
    EXPECT_TRUE(system->isOfType("SerializationSystem"));
    EXPECT_TRUE(system->isOfType("ScriptObject"));
    EXPECT_FALSE(system->isOfType("SerializableWithUID"));
    // This fixture keeps the level its binder starts with. The object can still be reached there,
    // but dataUpdated is missing from it, so typeof gives "undefined" and not an error.
    ScriptFixture publicLens;
    SerializationSystem::bindScript(*publicLens.binder);
    publicLens.binder->addNativeFunction(
        "serializationSystem", [this] { return system; }, 100);
    EXPECT_EQ(publicLens.eval("typeof serializationSystem().dataUpdated"), "undefined");
}

TEST_F(SerializationSystemTest, IsSameComparesUids) {
    // A distinct object with the same uid counts as the same, and null compares as false without
    // an error.
    EXPECT_EQ(f.eval("var a = identified(1); [a.isSame(a), a.isSame(identified(1)), a.isSame(identified(2)),"
                     " a.isSame(null)].join()"),
              "true,true,false,false");
    // Unlike null, a plain script object is refused, because it carries no type information.
    EXPECT_EQ(f.errorOf("identified(1).isSame({})"), "Argument 0: Value is not a native object (missing type_info)");
}

}  // namespace
}  // namespace BV::ScriptTests
