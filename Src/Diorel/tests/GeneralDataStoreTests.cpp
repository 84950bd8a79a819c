// The general data store: every kind round-trips through its serialized form, typed
// reads refuse other kinds, the time-to-live puts store plain values, and a size limit only
// tells the script when the store outgrows it; scripts see the same through the
// "GeneralDataStore" class.

#include <gtest/gtest.h>

#include <stdexcept>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/CommaLocale.h"

using namespace BV::Diorel;
using Store = GeneralDataStore;
using Kind = GeneralDataStore::ValueType;

namespace {

// The section name "store" has to match the one readInto opens. The bytes come out of close, so
// they are complete, and tests also compare them directly to show that two stores serialize alike.
std::vector<char> bytesOf(Store& store) {
    Serialization::BinarySerializer writer;
    writer.begin("store");
    store.write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// The scene goes to the deserializer and may be null, as it is for several stores of plain values
// here. When store.read throws, end is skipped and the exception reaches the caller, while the
// store keeps whatever it had taken in by then.
void readInto(Store& store, const std::vector<char>& bytes, Scene* scene) {
    Serialization::BinaryDeserializer reader(bytes, scene);
    reader.begin("store");
    store.read(&reader);
    reader.end();
}

// A script function of the scene's engine that counts its calls; takeCalls reads and resets
// the count.
std::shared_ptr<Store::SizeExceededCallback> countingListener(Scene& scene) {
    duk_context* context = scene.getScriptManager()->getEngine()->getContext();
    // The script sets the global counter and leaves the function as the eval's result on top of
    // the Duktape stack. JsRef is given just the context, so the function has to be the top value
    // when the reference is made.
    duk_eval_string(context, "full = 0; (function () { full += 1; })");
    auto callback = std::make_shared<Events::EventCallback>();
    callback->target = std::make_shared<BV::JsRef>(context);
    return Store::SizeExceededCallback::fromScript(std::make_shared<Events::JSStateCallbackBase>(callback, &scene));
}

// Reading and zeroing happen in one script call, so each result covers the calls since the
// previous take. The global "full" must already exist, which means countingListener has to run in
// the same scene first.
int takeCalls(Scene& scene) {
    duk_context* context = scene.getScriptManager()->getEngine()->getContext();
    duk_eval_string(context, "(function () { var n = full; full = 0; return n; })()");
    const int calls = duk_get_int(context, -1);
    // The eval left its result on the stack; popping it keeps the stack level however often a test
    // counts.
    duk_pop(context);
    return calls;
}

// Turns a throw into its message so that a test can compare the exact text. A call that does not
// throw gives "no failure", which then shows up as a mismatch. Exceptions outside std::exception
// pass through.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace

// Fills one store with single values and lists, passes it through bytesOf and readInto, and reads
// each key back with its own type. The second half checks the size arithmetic that the limit tests
// further down depend on.
TEST(GeneralDataStore, EveryKindRoundTripsThroughTheSerializedForm) {
    auto scene = Testing::makeScene();
    Store store;
    const glm::mat3 m3(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // The glm constructor takes w first, so this is w 0.5 and x, y, z 0.1, 0.2, 0.3. Four
    // different numbers make a swapped component visible.
    const glm::quat q(0.5f, 0.1f, 0.2f, 0.3f);
    store.putBool("bool", true);
    store.putInt("int", -7);
    store.putFloat("float", 0.1f);
    store.putDouble("double", 2.25);
    store.putString("string", "text");
    // 2 to the power 40 does not fit in 32 bits, so a value cut to its lower half would read back
    // as 0.
    store.putUInt64("u64", 1ull << 40);
    store.putVec2("vec2", glm::vec2(1, 2));
    store.putVec3("vec3", glm::vec3(1, 2, 3));
    store.putVec4("vec4", glm::vec4(1, 2, 3, 4));
    store.putMat2("mat2", glm::mat2(1, 2, 3, 4));
    store.putMat3("mat3", m3);
    store.putMat4("mat4", glm::mat4(2.0f));
    store.putQuat("quat", q);
    store.putIntArray("ints", {1, -2, 3});
    store.putFloatArray("floats", {0.5f});
    store.putBoolArray("bools", {true, false, true});
    store.putStringArray("strings", {"a", "", "c"});
    store.putVec3Array("vec3s", {{1, 2, 3}, {4, 5, 6}});
    store.putQuatArray("quats", {q});
    // An empty list is still an entry. Its key is checked separately after the read, because a
    // missing key also reads as an empty vector and getValue alone could not tell the two apart.
    store.putMat2Array("mat2s", {});

    Store read;
    readInto(read, bytesOf(store), scene.get());
    // Comparing the counts first catches a lost or doubled entry, which the reads by key below
    // might hide behind a default value.
    ASSERT_EQ(read.size(), store.size());
    EXPECT_TRUE(read.getValue<bool>("bool"));
    EXPECT_EQ(read.getValue<int32_t>("int"), -7);
    // Exact comparison is meant here: 0.1f has no exact binary form, so going through rounded text
    // or another precision could change its last bits.
    EXPECT_EQ(read.getValue<float>("float"), 0.1f);
    EXPECT_EQ(read.getValue<double>("double"), 2.25);
    EXPECT_EQ(read.getValue<std::string>("string"), "text");
    EXPECT_EQ(read.getValue<uint64_t>("u64"), 1ull << 40);
    EXPECT_EQ(read.getValue<glm::vec2>("vec2"), glm::vec2(1, 2));
    EXPECT_EQ(read.getValue<glm::vec3>("vec3"), glm::vec3(1, 2, 3));
    EXPECT_EQ(read.getValue<glm::vec4>("vec4"), glm::vec4(1, 2, 3, 4));
    EXPECT_EQ(read.getValue<glm::mat2>("mat2"), glm::mat2(1, 2, 3, 4));
    EXPECT_EQ(read.getValue<glm::mat3>("mat3"), m3);
    EXPECT_EQ(read.getValue<glm::mat4>("mat4"), glm::mat4(2.0f));
    EXPECT_EQ(read.getValue<glm::quat>("quat"), q);
    EXPECT_EQ(read.getValue<std::vector<int32_t>>("ints"), (std::vector<int32_t>{1, -2, 3}));
    EXPECT_EQ(read.getValue<std::vector<float>>("floats"), (std::vector<float>{0.5f}));
    EXPECT_EQ(read.getValue<std::vector<bool>>("bools"), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(read.getValue<std::vector<std::string>>("strings"), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(read.getValue<std::vector<glm::vec3>>("vec3s"), (std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(read.getValue<std::vector<glm::quat>>("quats"), (std::vector<glm::quat>{q}));
    EXPECT_TRUE(read.getValue<std::vector<glm::mat2>>("mat2s").empty());
    EXPECT_TRUE(read.hasValueForKey("mat2s"));

    // The measured size is the sum of the entries' sizes over an empty store's.
    uint32_t sum = Store::emptyStoreSize();
    // Adds each entry's own size to the fixed 72 bytes of an empty store. Sizes must add up this
    // way because a store's total is expected to follow single puts and removals.
    for (const auto& [key, value] : store.getValues())
        sum += Store::computeEntrySize(value, key);
    // The size is asked of a copy, so this also checks that a copied store counts the entries it
    // took over.
    Store measured(store);
    EXPECT_EQ(measured.getSizeInBytes(), sum);
    EXPECT_EQ(Store().getSizeInBytes(), Store::emptyStoreSize());
    EXPECT_EQ(Store::emptyStoreSize(), 72u) << "the serialized streams (none) plus 72";
}

// Reads the serialized form field by field, without GeneralDataStore::read, so that a matching
// mistake in write and read cannot hide a change of the format.
TEST(GeneralDataStore, EntriesKeepTheirKeyAndAListsElementKindUnderTheStoresFields) {
    Store store;
    store.putBoolArray("b", {true, false});
    store.putFloatArray("f", {1.5f});
    store.putStringArray("s", {"x", "y"});
    struct Case {
        std::string key;
        Kind elementKind;
    };
    const Case cases[] = {{"b", Kind::Bool}, {"f", Kind::Float}, {"s", Kind::String}};
    Serialization::BinaryDeserializer reader(bytesOf(store), nullptr);
    reader.begin("store");
    ASSERT_EQ(reader.getCount(), 3);
    // Collected by key first and compared afterwards, so the test does not depend on the order in
    // which the store writes its entries.
    std::map<std::string, int32_t> elementKinds;
    for (int32_t i = 0; i < 3; ++i) {
        reader.begin(i);
        const std::string key = reader.readString(Store::KeyField);
        // All three lists carry the same number in "t". What tells a list of booleans from one of
        // floats or strings is the second kind field read next.
        EXPECT_EQ(reader.readInt32("t"), 15) << key;
        elementKinds[key] = reader.readInt32(Store::SecondaryTypeField);
        reader.end();
    }
    reader.end();
    for (const Case& c : cases)
        EXPECT_EQ(elementKinds.at(c.key), static_cast<int32_t>(c.elementKind)) << c.key;
    // These names are part of the saved form: data written under "k" and "t2" could not be found
    // again if the fields were renamed.
    EXPECT_EQ(std::string(Store::KeyField.name()), "k");
    EXPECT_EQ(std::string(Store::SecondaryTypeField.name()), "t2");
    EXPECT_EQ(store.getValue<std::vector<bool>>("b"), (std::vector<bool>{true, false}));
    EXPECT_EQ(store.getValue<std::vector<std::string>>("s"), (std::vector<std::string>{"x", "y"}));
}

// A read that meets an entry of an unknown kind fails; the entries read before it stay,
// the damaged one leaves no key, and the store can still be written.
TEST(GeneralDataStore, ADamagedEntryFailsTheReadAndLeavesNoKey) {
    // Builds by hand what the store would write: a named section holding one unnamed section per
    // entry, each with its key, its kind and its value. The good entry comes first so that
    // something has been read before the failure.
    Serialization::BinarySerializer writer;
    writer.begin("store");
    writer.begin();
    writer.writeString(Store::KeyField, "good");
    writer.writeInt32("t", static_cast<int32_t>(Kind::Int));
    writer.writeInt32("v", 5);
    writer.end();
    writer.begin();
    writer.writeString(Store::KeyField, "damaged");
    // A kind number that the store does not accept. The rest of the entry is well formed, so the
    // kind alone causes the failure.
    writer.writeInt32("t", 13);
    writer.writeInt32("v", 5);
    writer.end();
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);

    Store store;
    EXPECT_EQ(failureOf([&] { readInto(store, bytes, nullptr); }), "Trying to deserialize value of unknown type");
    EXPECT_EQ(store.getValue<int32_t>("good"), 5);
    EXPECT_FALSE(store.hasValueForKey("damaged"));
    // Writing the half-read store and reading it into a fresh one shows that the failed entry left
    // nothing behind that would upset a later save.
    Store again;
    readInto(again, bytesOf(store), nullptr);
    EXPECT_EQ(again.size(), 1u) << "what was read is written again";
}

// Arrays as other writers may have left them: fixed-size elements come from the whole
// elements of the block, booleans one per byte, and a block that is missing fails the read.
TEST(GeneralDataStore, SerializedArraysTakeTheirElementsFromTheValuesBlock) {
    // Copies an object's memory as it lies, so the blocks below have the byte order and element
    // size of the machine running the test.
    auto raw = [](const void* data, std::size_t length) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + length);
    };
    const int32_t ints[] = {7, -1};
    // Any byte other than 0 counts as true, so 0, 2, 255 must read as false, true, true.
    const uint8_t bools[] = {0, 2, 255};
    const uint32_t uints[] = {4000000000u, 1u};
    std::vector<uint8_t> intsAndAByte = raw(ints, sizeof ints);
    // Nine bytes: two whole 4-byte integers and one byte left over. The read takes 9 / 4 = 2
    // elements and ignores the rest.
    intsAndAByte.push_back(0xAB);
    struct Case {
        std::string key;
        Kind elementKind;
        // No value means that the "v" field is not written at all. That differs from an empty
        // block, which is a valid list without elements.
        std::optional<std::vector<uint8_t>> block;
    };
    const Case cases[] = {
        {"ints", Kind::Int, intsAndAByte},
        {"bools", Kind::Bool, raw(bools, sizeof bools)},
        {"uints", Kind::UInt, raw(uints, sizeof uints)},
        {"empty", Kind::Float, std::vector<uint8_t>()},
    };
    // Writes the chosen cases in the order given. Taking pointers lets the tests below serialize
    // all of them, a single one, or a good one followed by a broken one.
    auto serialized = [](const std::vector<const Case*>& entries) {
        Serialization::BinarySerializer writer;
        writer.begin("store");
        for (const Case* c : entries) {
            writer.begin();
            writer.writeString(Store::KeyField, c->key);
            writer.writeInt32("t", static_cast<int32_t>(Kind::Array));
            writer.writeInt32(Store::SecondaryTypeField, static_cast<int32_t>(c->elementKind));
            if (c->block)
                writer.writeBytes("v", c->block->data(), static_cast<uint32_t>(c->block->size()));
            writer.end();
        }
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        return bytes;
    };
    std::vector<const Case*> all;
    // The loop variable has to be a reference: the stored addresses must point into the cases
    // array, and the address of a loop copy would be dead by the time serialized uses it.
    for (const Case& c : cases)
        all.push_back(&c);
    Store store;
    readInto(store, serialized(all), nullptr);
    EXPECT_EQ(store.getValue<std::vector<int32_t>>("ints"), (std::vector<int32_t>{7, -1})) << "the odd byte dropped";
    EXPECT_EQ(store.getValue<std::vector<bool>>("bools"), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(store.getValue<std::vector<float>>("empty").empty());
    // Signed and unsigned integers are separate kinds even though their elements have the same
    // width, so reading 4000000000 as int32_t is refused and not wrapped.
    EXPECT_EQ(failureOf([&] { store.getValue<std::vector<int32_t>>("uints"); }), "Getting data of invalid type");
    // Holding a single entry makes the byte comparison independent of entry order, and its block
    // has no spare bytes that reading would drop.
    Store unsignedOnly;
    readInto(unsignedOnly, serialized({&cases[2]}), nullptr);
    EXPECT_EQ(bytesOf(unsignedOnly), serialized({&cases[2]})) << "an unsigned array is written back as read";

    const Case missing{"missing", Kind::Vec2, std::nullopt};
    Store damaged;
    // The intact list precedes the broken entry, so the checks after it can show that the list
    // stays while the entry without a block adds no key.
    EXPECT_EQ(failureOf([&] {
                  readInto(damaged, serialized({&cases[0], &missing}), nullptr);
              }),
              "Header 'v' is not found during deserialization");
    EXPECT_TRUE(damaged.hasValueForKey("ints"));
    EXPECT_FALSE(damaged.hasValueForKey("missing"));
}

// Goes through the outcomes of a typed read: the type's default for a missing key, conversion from
// a stored string, and refusal of other kinds. The messages and exception types differ by case,
// and the test pins them down.
TEST(GeneralDataStore, TypedReadsTakeTheirKindOrParseStringsAndRefuseTheRest) {
    Store store;
    EXPECT_EQ(store.getValue<int32_t>("missing"), 0);
    EXPECT_EQ(store.getValue<std::string>("missing"), "");
    // Missing matrices and quaternions read as the identity, not as zeros, so a transform built
    // from an absent key changes nothing.
    EXPECT_EQ(store.getValue<glm::mat3>("missing"), glm::mat3(1.0f));
    EXPECT_EQ(store.getValue<glm::quat>("missing"), glm::quat(1, 0, 0, 0));
    EXPECT_TRUE(store.getValue<std::vector<float>>("missing").empty());

    store.putString("n", "42");
    EXPECT_EQ(store.getValue<int32_t>("n"), 42);
    EXPECT_EQ(store.getValue<double>("n"), 42.0);
    // A string read as a string array becomes a list with that one string. It is a view of the
    // entry: the next line shows that the stored kind is still a plain string.
    EXPECT_EQ(store.getValue<std::vector<std::string>>("n"), std::vector<std::string>{"42"});
    EXPECT_EQ(store.getValue<std::string>("n"), "42") << "the string-array view changes nothing";
    // A string meets a different refusal from other kinds: for types without a text conversion,
    // the read reports that the conversion is not implemented and not that the type is invalid.
    EXPECT_THROW(store.getValue<glm::vec2>("n"), BV::NotImplementedException);
    EXPECT_THROW(store.getValue<uint64_t>("n"), BV::NotImplementedException);
    for (const char* text : {"TRUE", "True", "1"}) {
        store.putString("b", text);
        EXPECT_TRUE(store.getValue<bool>("b")) << text;
    }
    store.putString("b", "");
    EXPECT_FALSE(store.getValue<bool>("b"));
    // Text that is no number: the standard library's parse errors, the entry unchanged.
    store.putString("x", "x");
    EXPECT_THROW(store.getValue<int32_t>("x"), std::invalid_argument);
    EXPECT_THROW(store.getValue<float>("x"), std::invalid_argument);
    EXPECT_THROW(store.getValue<double>("x"), std::invalid_argument);
    // 99999999999 is a well-formed number but larger than 2147483647, the top of int32_t, so it
    // fails by range and not by parsing.
    store.putString("big", "99999999999");
    EXPECT_THROW(store.getValue<int32_t>("big"), std::out_of_range);
    EXPECT_EQ(store.getValue<std::string>("x"), "x");
    // A stored decimal reads with its point whatever locale the host set.
    {
        // Sets a locale with a decimal comma for this block. Under it a locale-dependent parse of
        // "1.5" would stop at the point and give 1.
        QuorTesting::CommaLocale comma;
        store.putString("f", "1.5");
        store.putString("d", "2.25");
        // The host may not have such a locale installed; without it the reads would prove nothing,
        // so they are skipped.
        if (comma.active()) {
            EXPECT_EQ(store.getValue<float>("f"), 1.5f);
            EXPECT_EQ(store.getValue<double>("d"), 2.25);
        }
    }

    // No widening: each kind reads only as itself.
    store.putInt("i", 7);
    // Replaces the string "1.5" left under this key by the locale block. From here on "f" is a
    // float entry, which is why reading it as a double is refused below while the string form was
    // parsed.
    store.putFloat("f", 1.5f);
    store.put("v4", glm::vec4(1.0f));
    store.put("ia", std::vector<int32_t>{1});
    // Each pair has a label and a read that must fail with the same message. The label is printed
    // on a mismatch, since the message alone would not say which pair it was.
    for (auto [name, read] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"int as float", [&] { store.getValue<float>("i"); }},
             {"float as double", [&] { store.getValue<double>("f"); }},
             {"int as int array", [&] { store.getValue<std::vector<int32_t>>("i"); }},
             {"vec4 as vec3", [&] { store.getValue<glm::vec3>("v4"); }},
             {"int array as float array", [&] { store.getValue<std::vector<float>>("ia"); }}})
        EXPECT_EQ(failureOf(read), "Getting data of invalid type") << name;
    EXPECT_EQ(store.getValue<std::string>("i"), "7");
    // Numbers do convert to strings, with six decimals for a float: 1.5 becomes "1.500000". A
    // vector has no such form and gets its own message.
    EXPECT_EQ(store.getValue<std::string>("f"), "1.500000");
    EXPECT_EQ(failureOf([&] { store.getValue<std::string>("v4"); }),
              "Trying to get value as string that cannot be converted to string.");
    // A put replaces the value and its kind.
    store.putString("i", "9");
    EXPECT_EQ(store.getValue<int32_t>("i"), 9);
}

// Calls the puts from script with durations of 1, 0 and -3 and finds the values in place
// afterwards, then compares serialized bytes to show that no duration is recorded.
TEST(GeneralDataStore, TimeToLivePutsStorePlainValuesThatNeverExpire) {
    auto scene = Testing::makeScene(0);
    auto store = std::make_shared<Store>();
    duk_context* ctx = scene->getScriptManager()->getEngine()->getContext();
    // Pushes the shared pointer itself, so the script's global "store" and the test's pointer
    // refer to the same store, and script puts can be checked with typed reads. The next call
    // names the value and takes it off the stack.
    dukglue::detail::Pusher<std::shared_ptr<Store>>::push(ctx, store);
    duk_put_global_string(ctx, "store");
    for (const char* call :
         {"store.putIntWithTimeToLiveDays('d', 5, 1)", "store.putIntWithTimeToLive('s', 5, 0)",
          "store.putFloatWithTimeToLiveHours('f', 1.5, -3)", "store.putBoolWithTimeToLive('b', true, 1)",
          "store.putStringWithTimeToLiveDays('t', 'day', 1)"})
        EXPECT_EQ(Testing::evalScript(*scene, call), "undefined") << call;
    EXPECT_EQ(store->getValue<int32_t>("d"), 5);
    EXPECT_EQ(store->getValue<int32_t>("s"), 5) << "a time to live of 0 keeps the value too";
    EXPECT_EQ(store->getValue<float>("f"), 1.5f);
    EXPECT_TRUE(store->getValue<bool>("b"));
    EXPECT_EQ(store->getValue<std::string>("t"), "day");

    // The serialized form holds plain entries, the same bytes as the plain puts make.
    Store plain;
    plain.putInt("d", 5);
    // Clearing first leaves "d" as the sole entry, matching the plain store. The comma expression
    // yields the result of its last call, hence "undefined".
    EXPECT_EQ(Testing::evalScript(*scene, "(store.clear(), store.putIntWithTimeToLiveDays('d', 5, 1))"), "undefined");
    // Equal bytes mean that the duration of 1 day left no trace in the saved form, so a store read
    // later cannot tell the two puts apart.
    EXPECT_EQ(bytesOf(*store), bytesOf(plain));
    Store reread;
    readInto(reread, bytesOf(*store), scene.get());
    EXPECT_EQ(reread.getValue<int32_t>("d"), 5);
    EXPECT_EQ(reread.size(), 1u);
}

TEST(GeneralDataStore, ASizeLimitKeepsEveryValueAndOnlyTellsTheScript) {
    auto scene = Testing::makeScene();
    Store store;
    // Keys here are one character and values ten, so all entries have the same size and the limit
    // can be counted in entries.
    store.putString("a", "0123456789");
    // Taking the fixed part off the total leaves the size of one entry. The limit below is then 72
    // plus two such entries.
    const uint32_t oneEntry = store.getSizeInBytes() - Store::emptyStoreSize();
    store.setMaxSerializedSizeInBytes(Store::emptyStoreSize() + 2 * oneEntry);
    store.setSizeExceededCallback(countingListener(*scene));
    // Makes the change, checks that no call has happened yet, then runs the queued callbacks and
    // returns how many arrived. The check in the middle resets the counter, so the returned number
    // belongs to this change alone.
    const auto callsAfter = [&](const std::function<void()>& change) {
        change();
        EXPECT_EQ(takeCalls(*scene), 0) << "the callback runs with the scene's completions, not inside the store";
        scene->getEventManager()->runCallbacks();
        return takeCalls(*scene);
    };
    EXPECT_EQ(callsAfter([&] { store.putString("b", "abcdefghij"); }), 0) << "exactly at the limit";
    EXPECT_EQ(callsAfter([&] { store.putString("c", "ABCDEFGHIJ"); }), 1);
    // The listener is told on each change that leaves the store above the limit, not just on the
    // first crossing: this put goes from three entries to four.
    EXPECT_EQ(callsAfter([&] { store.putString("d", "KLMNOPQRST"); }), 1);
    // Replacing a value is a removal followed by a put. With four entries and room for two, the
    // removal leaves three, still too many, and the put makes four again, so two calls are queued.
    EXPECT_EQ(callsAfter([&] { store.putString("a", "9876543210"); }), 2) << "one in the removal, one in the put";
    EXPECT_EQ(store.getValue<std::string>("a"), "9876543210");
    EXPECT_EQ(store.getValue<std::string>("d"), "KLMNOPQRST") << "a value past the limit is kept";
    EXPECT_EQ(store.getSizeInBytes(), Store::emptyStoreSize() + 4 * oneEntry);
    EXPECT_EQ(callsAfter([&] { store.remove("d"); }), 1) << "still above the limit";
    // Two entries are left, which is exactly the limit. The limit itself is allowed, so nothing is
    // reported.
    EXPECT_EQ(callsAfter([&] { store.remove("c"); }), 0) << "back at the limit";
    EXPECT_EQ(callsAfter([&] { store.clear(); }), 0);
    EXPECT_EQ(store.getSizeInBytes(), Store::emptyStoreSize());
}

// The persistent store's owner gives the limit after a script set "onStoreFull": the limit
// is enforced from then on, without anybody asking for the size.
TEST(GeneralDataStore, ALimitGivenAfterTheListenerIsEnforced) {
    auto scene = Testing::makeScene();
    Store store;
    store.putString("a", "0123456789");
    store.putString("b", "abcdefghij");
    store.setSizeExceededCallback(countingListener(*scene));
    const auto callsAfter = [&](const std::function<void()>& change) {
        change();
        scene->getEventManager()->runCallbacks();
        return takeCalls(*scene);
    };
    EXPECT_EQ(callsAfter([] {}), 0) << "no limit yet";
    // Setting the limit compares it with the current size at once: two entries are far above the
    // 73 bytes allowed, so the listener is told without any put.
    EXPECT_EQ(callsAfter([&] { store.setMaxSerializedSizeInBytes(Store::emptyStoreSize() + 1); }), 1)
        << "already past the new limit";
    EXPECT_EQ(callsAfter([&] { store.putString("c", "ABCDEFGHIJ"); }), 1);
    EXPECT_EQ(callsAfter([&] { store.remove("c"); }), 1) << "still above the limit";
}

// Entries read into a store whose size is known count like put ones: removing them all
// brings the size back to an empty store's, and a small put later tells nobody.
TEST(GeneralDataStore, EntriesReadIntoAMeasuredStoreCountTowardsItsSize) {
    auto scene = Testing::makeScene();
    Store saved;
    saved.putString("a", "0123456789");
    saved.putIntArray("b", {1, 2, 3, 4});
    Store store;
    // The limit equals the size of the saved store, so reading all of it fits exactly and must not
    // call the listener.
    store.setMaxSerializedSizeInBytes(saved.getSizeInBytes());
    store.setSizeExceededCallback(countingListener(*scene));
    // Needed beyond the check itself: asking now makes the size known before the read, so the read
    // has to add its entries to a total that already exists.
    ASSERT_EQ(store.getSizeInBytes(), Store::emptyStoreSize());
    readInto(store, bytesOf(saved), scene.get());
    EXPECT_EQ(store.getSizeInBytes(), saved.getSizeInBytes());
    // Removing an entry takes its size off the total. Had the read entries not been counted, the
    // unsigned total would wrap below zero to a huge number, and the small put of "c" would seem
    // to exceed the limit.
    store.remove("a");
    store.remove("b");
    EXPECT_EQ(store.getSizeInBytes(), Store::emptyStoreSize());
    store.putBool("c", true);
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(takeCalls(*scene), 0);
}

// A listener whose script engine has gone cannot be told: the change that would tell it is
// made and kept, and the caller gets the bad-weak-pointer error.
TEST(GeneralDataStore, AListenerWhoseScriptWentFailsTheChangeItWouldHear) {
    auto scene = Testing::makeScene();
    Store store;
    store.putString("a", "0123456789");
    // Sets the limit to the present size, so there is room for one entry of this shape and a
    // second one goes past it.
    store.setMaxSerializedSizeInBytes(store.getSizeInBytes());
    {
        // A second scene supplies the listener's function and is destroyed at the end of this
        // block, while the callback object lives on in the store. The scene passed to the callback
        // is the surviving one, so it is the script side that is gone.
        auto gone = Testing::makeScene();
        duk_context* context = gone->getScriptManager()->getEngine()->getContext();
        duk_eval_string(context, "(function () {})");
        auto callback = std::make_shared<Events::EventCallback>();
        callback->target = std::make_shared<BV::JsRef>(context);
        store.setSizeExceededCallback(Store::SizeExceededCallback::fromScript(
            std::make_shared<Events::JSStateCallbackBase>(callback, scene.get())));
    }
    // The replacement goes down to no entries and back up to one, so neither step passes the limit
    // and the dead listener is not touched.
    EXPECT_NO_THROW(store.putString("a", "9876543210")) << "within the limit nobody is told";
    const uint32_t atLimit = store.getSizeInBytes();
    // The exception comes after the value has been stored and counted, as the next lines check. A
    // caller must not take it to mean that the put was undone.
    EXPECT_THROW(store.putString("b", "abcdefghij"), std::bad_weak_ptr);
    EXPECT_EQ(store.getValue<std::string>("b"), "abcdefghij");
    const uint32_t twoEntries = store.getSizeInBytes();
    EXPECT_GT(twoEntries, atLimit);
    // Removing the old "b" leaves one entry, which is within the limit, so the replacement gets as
    // far as its put. There the listener fails, with the new value already in place.
    EXPECT_THROW(store.putString("b", "ABCDEFGHIJ"), std::bad_weak_ptr) << "a replacement past the limit";
    EXPECT_EQ(store.getValue<std::string>("b"), "ABCDEFGHIJ");
    EXPECT_EQ(store.getSizeInBytes(), twoEntries);
    EXPECT_THROW(store.putString("c", "x"), std::bad_weak_ptr);
    EXPECT_THROW(store.remove("c"), std::bad_weak_ptr) << "still past the limit";
    EXPECT_FALSE(store.hasValueForKey("c")) << "removed all the same, and counted once";
    // The size is back to two entries after "c" came and went with an exception each time. An
    // entry counted twice or taken off twice would show here.
    EXPECT_EQ(store.getSizeInBytes(), twoEntries);
    EXPECT_NO_THROW(store.remove("b")) << "back at the limit";
    EXPECT_EQ(store.getSizeInBytes(), atLimit);
    EXPECT_FALSE(store.hasValueForKey("b"));
}

TEST(GeneralDataStore, ScriptsPutAndReadCopiesAndAreRefusedOnImmutableStores) {
    auto scene = Testing::makeScene(0);
    auto store = std::make_shared<Store>();
    // The flag makes the store immutable for scripts. The native putInt on the next line still
    // works, which is how such a store gets its contents.
    auto frozen = std::make_shared<Store>(true);
    frozen->putInt("kept", 3);
    duk_context* ctx = scene->getScriptManager()->getEngine()->getContext();
    dukglue::detail::Pusher<std::shared_ptr<Store>>::push(ctx, store);
    duk_put_global_string(ctx, "store");
    dukglue::detail::Pusher<std::shared_ptr<Store>>::push(ctx, frozen);
    duk_put_global_string(ctx, "frozen");
    auto eval = [&](const std::string& source) { return Testing::evalScript(*scene, source); };

    // Changes the vector after putting it and changes the one it got back. Neither reaches the
    // store, so the final reads still give 1 and 2.
    EXPECT_EQ(
        eval(
            "(function(){ var v = new vec3(1, 2, 3); store.putVec3('v', v); v.x = 9;"
            " var got = store.getVec3('v'); got.y = 8; return store.getVec3('v').x + ',' + store.getVec3('v').y; })()"),
        "1,2");
    // Shows how script numbers become 32-bit integers: fractions are cut towards zero, 3e9 is held
    // at 2147483647, and NaN becomes 0.
    EXPECT_EQ(
        eval("(function(){ store.putIntArray('i', [1.9, -1.9, 3e9, NaN]); return store.getIntArray('i').join(); })()"),
        "1,-1,2147483647,0");
    EXPECT_EQ(eval("(function(){ store.putStringWithTimeToLiveDays('s', 'day', 1); return store.getString('s'); })()"),
              "day");
    EXPECT_EQ(eval("store.getMat2('none').toString() == new mat2().toString()"), "true");
    EXPECT_EQ(eval("store.removeInt('missing')"), "0");
    // The three entries are "v", "i" and "s". Reading "none" and removing "missing" above gave
    // defaults without creating an entry.
    EXPECT_EQ(eval("store.has('i') + ',' + store.size()"), "true,3");
    EXPECT_EQ(eval("frozen.putInt('x', 1)"), "ERROR: Cannot put value into immutable store.");
    EXPECT_EQ(eval("frozen.putIntArray('x', [1])"), "ERROR: Cannot put value into immutable store.");
    EXPECT_EQ(eval("frozen.removeInt('kept')"), "ERROR: Cannot remove value from immutable store.");
    EXPECT_EQ(eval("frozen.getInt('kept')"), "3");
    EXPECT_EQ(eval("store.getVec4('i')"), "ERROR: Getting data of invalid type");

    // onStoreFull reads null until a function is set; it is queued when a put takes the
    // store past its limit, which keeps the value, and runs with the scene's completions.
    EXPECT_EQ(eval("store.onStoreFull === null"), "true");
    EXPECT_NE(eval("store.getInt('s')").find("ERROR"), std::string::npos) << "a parse failure ends the call";
    EXPECT_EQ(eval("(function(){ full = 0; store.onStoreFull = function () { full += 1; }; return 'set'; })()"), "set");
    EXPECT_EQ(eval("typeof store.onStoreFull"), "function");
    // The limit is put at exactly the current size, so the next new entry goes over it whatever
    // the earlier puts added up to.
    store->setMaxSerializedSizeInBytes(store->getSizeInBytes());
    EXPECT_EQ(eval("(function(){ store.putString('more', 'text'); return store.getString('more'); })()"), "text");
    // Still 0 after the put has returned: the listener was queued and runs with runCallbacks, so a
    // script's own put is not interrupted by its handler.
    EXPECT_EQ(eval("full"), "0");
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(eval("full"), "1");
    EXPECT_NE(eval("store.onStoreFull = 5").find("ERROR"), std::string::npos);
}

// Script values are converted before the store is touched: a malformed value names the
// argument (-1 for an array element) and leaves the key's previous value; only a
// well-formed one meets the immutability refusal.
TEST(GeneralDataStore, ScriptPutsOfStructuredAndArrayValuesConvertFirst) {
    auto scene = Testing::makeScene(0);
    auto store = std::make_shared<Store>();
    auto frozen = std::make_shared<Store>(true);
    duk_context* ctx = scene->getScriptManager()->getEngine()->getContext();
    dukglue::detail::Pusher<std::shared_ptr<Store>>::push(ctx, store);
    duk_put_global_string(ctx, "store");
    dukglue::detail::Pusher<std::shared_ptr<Store>>::push(ctx, frozen);
    duk_put_global_string(ctx, "frozen");
    store->putIntArray("kept", {5});
    store->putString("t", "a");
    // The rows run in order on the same two stores, and some depend on earlier ones: the read of
    // "kept" must still give 5 after the two failed puts before it.
    const std::vector<std::pair<const char*, const char*>> CASES{
        {"store.putVec2('k', [1, 2])", "ERROR: Argument 1: Value is not a native object (missing type_info)"},
        {"store.putVec2('k', new vec3(1, 2, 3))", "ERROR: Argument 1: Incorrect native object type"},
        {"store.putVec2('k', null)", "ERROR: Argument 1: Value was null (native function expects reference)"},
        {"store.putFloatArray('k', new Float32Array(2))", "ERROR: Argument 1: Value is not an array"},
        {"(store.putFloatArray('f', [1, NaN, Infinity, 1e300, 0.1]), store.getFloatArray('f').join())",
         "1,0,0,Infinity,0.10000000149011612"},
        {"store.putIntArray('kept', [1, '2'])", "ERROR: Argument -1: Value is not a number"},
        {"store.putIntArray('kept', [1, , 3])", "ERROR: Argument -1: Value is not a number"},
        {"store.getIntArray('kept').join()", "5"},
        {"store.putBoolArray('k', [true, 1])", "ERROR: Argument -1: Value is not a boolean"},
        {"store.putVec2Array('k', [new vec2(1, 2), null])",
         "ERROR: Argument -1: Value was null (native function expects reference)"},
        {"frozen.putIntArray('x', 'text')", "ERROR: Argument 1: Value is not an array"},
        {"frozen.putIntArray('x', [1])", "ERROR: Cannot put value into immutable store."},
        {"store.getVec2('a', 'b')", "ERROR: Wrong argument number count, expected 1, got 2"},
        {"store.putQuat('a')", "ERROR: Wrong argument number count, expected 2, got 1"},
        {"store.getStringArray('t').join() + store.getString('t')", "aa"},
        {"store.getVec2('t')", "ERROR: not yet implemented"},
        {"(store.putMat2Array('m', []), store.getMat2Array('m').length)", "0"},
    };
    // In the float row NaN and Infinity become 0, while the finite 1e300 overflows a float to
    // Infinity, and 0.1 comes back as its nearest float widened to a double. A hole in an array
    // counts as an element that is not a number.
    for (const auto& [source, expected] : CASES)
        EXPECT_EQ(Testing::evalScript(*scene, source), expected) << source;

    // A maths object whose native value is gone, as after its finalizer ran.
    using dukglue::detail::HiddenName::OBJ_PTR;
    Testing::evalScript(*scene, "globalThis.gone = new vec2(1, 2)");
    duk_get_global_string(ctx, "gone");
    duk_get_prop_literal(ctx, -1, OBJ_PTR);
    // Keeps the native pointer so that it can be put back at the end. The pop that follows leaves
    // the object on top, ready to have the property overwritten.
    void* held = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    duk_push_pointer(ctx, nullptr);
    // The object lies below the new value, hence index -2. Duktape takes the value off the stack,
    // so the object is on top again and stays there until the pointer is restored.
    duk_put_prop_literal(ctx, -2, OBJ_PTR);
    EXPECT_EQ(Testing::evalScript(*scene, "store.putVec2('k', gone)"), "ERROR: Argument 1: Invalid native object.");
    EXPECT_EQ(Testing::evalScript(*scene, "store.putVec2Array('k', [gone])"),
              "ERROR: Argument -1: Invalid native object.");
    duk_push_pointer(ctx, held);
    duk_put_prop_literal(ctx, -2, OBJ_PTR);
    duk_pop(ctx);
    // With the pointer restored the same object is accepted, which shows that the null pointer was
    // the reason for both refusals.
    EXPECT_EQ(Testing::evalScript(*scene, "(store.putVec2('k', gone), store.getVec2('k').y)"), "2");
}
