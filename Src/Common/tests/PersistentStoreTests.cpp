/*
 * Checks InMemoryPersistentStore: its byte budget, expiry, removal, and its JSON text form. The
 * store gets its time from a callback, so tests set the clock directly instead of waiting. An
 * entry costs the bytes of its key plus those of its value text, and expired entries stay counted
 * until a call such as get, put, remove, size or serialize evicts them. put returns the replaced
 * value, or an invalid Any when there was none or the put was refused, so refusals are confirmed
 * through get, the counters or the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "Src/Common/Exceptions.h"
#include "Src/Common/InMemoryPersistentStore.h"
#include "testing/engine/LogCapture.h"

namespace {

using BV::Any;
using BV::InMemoryPersistentStore;
using Keys = std::unordered_set<std::string>;

// A store on a clock the test moves by hand.
struct StoreOnClock {
    // The clock callback holds this object's address, so a StoreOnClock must not be copied or
    // moved: the copy's store would still read the original's time.
    explicit StoreOnClock(std::uint32_t maxSize = 1000) : store([this] { return now; }, maxSize) {}
    long now = 100;
    InMemoryPersistentStore store;
};

// The text searched for contains the budget, so this works only for stores made with a maximum of
// 10.
bool warnedAboutSize(const BV::Testing::LogCapture& log) {
    for (const std::string& line : log.lines())
        if (line.find("maximum allowed size of persistent store which is 10") != std::string::npos)
            return true;
    return false;
}

TEST(InMemoryPersistentStore, BudgetCountsKeyAndValueBytes) {
    StoreOnClock s(10);
    // 2 key bytes + 8 value bytes = 10: filling the budget exactly is allowed.
    EXPECT_FALSE(s.store.put("ab", Any("12345678"), 0).isValid());
    EXPECT_EQ(s.store.usedBytes(), 10u);
    {
        BV::Testing::LogCapture log;
        // The store is full, so the one byte of the key "c" is already too much.
        EXPECT_FALSE(s.store.put("c", Any(""), 0).isValid());
        EXPECT_TRUE(warnedAboutSize(log));
    }
    EXPECT_EQ(s.store.entryCount(), 1u);
    EXPECT_FALSE(s.store.get("c").isValid());

    // Replacing counts the key once and hands back the old value.
    EXPECT_EQ(s.store.put("ab", Any("1234567"), 0), Any("12345678"));
    // 2 + 7 = 9; the 8 bytes of the old value are given back.
    EXPECT_EQ(s.store.usedBytes(), 9u);
    EXPECT_EQ(s.store.entryCount(), 1u);

    // Only the first text of a list counts.
    EXPECT_EQ(s.store.put("ab", Any(std::vector<std::string>{"x", "a long second text"}), 0), Any("1234567"));
    EXPECT_EQ(s.store.usedBytes(), 3u);

    // The argument is a total, not an addition to the 3 bytes in use: 10 fits, 11 does not.
    EXPECT_TRUE(s.store.checkSize(10));
    BV::Testing::LogCapture log;
    EXPECT_FALSE(s.store.checkSize(11));
    EXPECT_TRUE(warnedAboutSize(log));
}

TEST(InMemoryPersistentStore, EmptyValueThrowsAndChangesNothing) {
    StoreOnClock s;
    s.store.put("k", Any("v"), 0);
    // An Any without a value has no text to store. The throw must come before any change, for an
    // existing key and for a new one alike.
    EXPECT_THROW(s.store.put("k", Any(), 0), BV::AnyAccessException);
    EXPECT_THROW(s.store.put("new", Any(), 0), BV::AnyAccessException);
    EXPECT_EQ(s.store.get("k"), Any("v"));
    EXPECT_EQ(s.store.usedBytes(), 2u);
    EXPECT_EQ(s.store.entryCount(), 1u);
}

TEST(InMemoryPersistentStore, EntriesExpireAfterTheirTimeAndAreEvictedLazily) {
    StoreOnClock s;
    s.store.put("keep", Any("forever"), 0);
    s.store.put("neg", Any("forever"), -3);
    s.store.put("tmp", Any("soon"), 5);  // expiry 105
    // The expiry is an absolute time, 100 + 5 = 105, while 0 stands for an entry that never
    // expires. The negative time given to "neg" also keeps it for good.
    EXPECT_EQ(s.store.createExpiry(5), 105);
    EXPECT_EQ(s.store.createExpiry(0), 0);

    // An entry is still live at its expiry time itself and goes only once the clock has passed it.
    s.now = 105;
    EXPECT_EQ(s.store.get("tmp"), Any("soon"));
    s.now = 1'000'000;
    EXPECT_EQ(s.store.entryCount(), 3u);  // untouched, still counted
    EXPECT_EQ(s.store.size(), 2u);        // evicts
    EXPECT_EQ(s.store.entryCount(), 2u);
    EXPECT_EQ(s.store.usedBytes(), 4u + 7u + 3u + 7u);
    EXPECT_EQ(s.store.keys(), (Keys{"keep", "neg"}));

    // get evicts and gives the bytes back.
    s.store.put("tmp", Any("soon"), 1);
    // The put set the expiry to now + 1, so two steps are needed to get past it.
    s.now += 2;
    EXPECT_FALSE(s.store.get("tmp").isValid());
    EXPECT_EQ(s.store.entryCount(), 2u);
    EXPECT_EQ(s.store.usedBytes(), 21u);

    // An expired key counts as new again for put.
    s.store.put("tmp", Any("soon"), 1);
    s.now += 2;
    // The result is invalid because the expired "soon" is not handed back as an old value, and its
    // 7 bytes are released before the new 8 are counted.
    EXPECT_FALSE(s.store.put("tmp", Any("again"), 0).isValid());
    EXPECT_EQ(s.store.usedBytes(), 21u + 3u + 5u);
}

TEST(InMemoryPersistentStore, RemoveAndClear) {
    StoreOnClock s;
    s.store.put("a", Any("1"), 0);
    s.store.put("b", Any("22"), 1);
    EXPECT_FALSE(s.store.remove("absent").isValid());
    EXPECT_EQ(s.store.remove("a"), Any("1"));
    EXPECT_FALSE(s.store.remove("a").isValid());
    // Only "b" with "22" is left: 1 + 2 bytes.
    EXPECT_EQ(s.store.usedBytes(), 3u);
    s.now = 200;
    EXPECT_FALSE(s.store.remove("b").isValid());  // expired: evicted, nothing removed
    EXPECT_EQ(s.store.usedBytes(), 0u);
    EXPECT_EQ(s.store.entryCount(), 0u);

    s.store.put("c", Any("3"), 0);
    s.store.clear();
    EXPECT_EQ(s.store.usedBytes(), 0u);
    EXPECT_EQ(s.store.size(), 0u);
    EXPECT_FALSE(s.store.get("c").isValid());
    s.store.clear();  // on an empty store
    EXPECT_EQ(s.store.entryCount(), 0u);
}

TEST(InMemoryPersistentStore, SerializesLiveEntriesSortedWithEscapedText) {
    StoreOnClock s;
    EXPECT_EQ(s.store.serialize(), "{}");
    s.store.put("b", Any("two"), 0);
    s.store.put("a\"q", Any("line\nbreak \\ \"quoted\""), 10);
    s.store.put("gone", Any("x"), 1);
    // Past the expiry of "gone" (101) but before that of the quoted key (110), so just the first
    // one is missing from the text.
    s.now = 105;
    EXPECT_EQ(s.store.serialize(),
              R"({"a\"q":{"expiry":110,"value":"line\nbreak \\ \"quoted\""},"b":{"expiry":0,"value":"two"}})");
    EXPECT_EQ(s.store.entryCount(), 2u);  // the expired entry went on the way
}

TEST(InMemoryPersistentStore, TextRoundTripKeepsValuesExpiriesAndCounters) {
    StoreOnClock s;
    s.store.put("name", Any("Ada"), 0);
    // The text form has strings only, so the number comes back as "42", and a list comes back as
    // its first text.
    s.store.put("score", Any(42), 50);
    s.store.put("list", Any(std::vector<std::string>{"first", "dropped"}), 0);
    s.store.put("unicode", Any("\xc3\xa9t\xc3\xa9"), 0);
    const std::string text = s.store.serialize();

    StoreOnClock loaded;
    ASSERT_TRUE(loaded.store.deserialize(text));
    EXPECT_EQ(loaded.store.get("name"), Any("Ada"));
    EXPECT_EQ(loaded.store.get("score"), Any("42"));
    EXPECT_EQ(loaded.store.get("list"), Any("first"));
    EXPECT_EQ(loaded.store.get("unicode"), Any("\xc3\xa9t\xc3\xa9"));
    // Equal counts mean the first store already charged the number and the list by the text they
    // are written as; both hold 35 bytes.
    EXPECT_EQ(loaded.store.usedBytes(), s.store.usedBytes());
    EXPECT_EQ(loaded.store.entryCount(), 4u);
    EXPECT_EQ(loaded.store.serialize(), text);
    // The absolute expiry, 100 + 50 = 150, travels with the text, so the entry ends at the same
    // time in the new store.
    loaded.now = 151;
    EXPECT_FALSE(loaded.store.get("score").isValid());
}

TEST(InMemoryPersistentStore, DeserializeSkipsMalformedMembersAndRejectsNonObjects) {
    struct Case {
        const char* text;
        bool accepted;
        Keys keys;
    };
    // A bad member is skipped without failing the load: an expiry that is a string, absent or too
    // large for the clock's type, a value that is not text, or a member that is no object. Text
    // that is not one complete JSON object is rejected as a whole.
    const Case cases[] = {
        {R"({"ok":{"value":"v","expiry":0},"s":{"value":"v","expiry":"0"},"n":5,"m":{"value":3,"expiry":0}})",
         true,
         {"ok"}},
        {R"({"missing":{"value":"v"},"huge":{"value":"v","expiry":1e300},"big":{"value":"v","expiry":18446744073709551615}})",
         true,
         {}},
        {"[1,2]", false, {}},
        {"\"text\"", false, {}},
        {R"({"ok":{"value":"v","expiry":0})", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StoreOnClock s;
        // Loading merges into what is there, so this entry has to survive both accepted and
        // rejected texts.
        s.store.put("before", Any("kept"), 0);
        EXPECT_EQ(s.store.deserialize(c.text), c.accepted);
        Keys expected = c.keys;
        expected.insert("before");
        EXPECT_EQ(s.store.keys(), expected);
        EXPECT_EQ(s.store.get("before"), Any("kept"));
    }
}

TEST(InMemoryPersistentStore, DeserializeRoundsExpiryAndCountsReplacedKeysOnce) {
    StoreOnClock s;
    // The load runs at time 100, past the rounded expiry of "half" (7.5 becomes 8). The entry is
    // kept all the same, as the reads after setting the clock back show.
    ASSERT_TRUE(s.store.deserialize(R"({"half":{"value":"v","expiry":7.5},"neg":{"value":"w","expiry":-2.5}})"));
    s.now = 8;
    EXPECT_EQ(s.store.get("half"), Any("v"));  // 8: still live
    s.now = 9;
    EXPECT_FALSE(s.store.get("half").isValid());

    StoreOnClock reused;
    reused.store.put("k", Any("old value"), 0);
    ASSERT_TRUE(reused.store.deserialize(R"({"k":{"value":"new","expiry":0}})"));
    EXPECT_EQ(reused.store.get("k"), Any("new"));
    EXPECT_EQ(reused.store.entryCount(), 1u);
    // 1 + 3 bytes: the 9 bytes of "old value" must be taken off when a loaded entry replaces it.
    EXPECT_EQ(reused.store.usedBytes(), 4u);
    EXPECT_EQ(reused.store.size(), 1u);
}

// Loading does not check the budget: every entry of the host's text stays, so
// the text written back loses nothing; further puts that add bytes are refused.
TEST(InMemoryPersistentStore, DeserializeLoadsPastTheBudget) {
    StoreOnClock s(10);
    BV::Testing::LogCapture log;
    ASSERT_TRUE(s.store.deserialize(R"({"a":{"value":"1234","expiry":0},"b":{"value":"123456789","expiry":0},)"
                                    R"("c":{"value":"1234","expiry":0}})"));
    EXPECT_EQ(s.store.keys(), (Keys{"a", "b", "c"}));
    // (1 + 4) + (1 + 9) + (1 + 4) = 20, twice the budget.
    EXPECT_EQ(s.store.usedBytes(), 20u);
    EXPECT_EQ(s.store.entryCount(), 3u);
    EXPECT_FALSE(warnedAboutSize(log));
    EXPECT_EQ(s.store.serialize(), R"({"a":{"expiry":0,"value":"1234"},"b":{"expiry":0,"value":"123456789"},)"
                                   R"("c":{"expiry":0,"value":"1234"}})");

    EXPECT_FALSE(s.store.put("d", Any("1"), 0).isValid());
    EXPECT_FALSE(s.store.get("d").isValid());
    EXPECT_TRUE(warnedAboutSize(log));
    // Shrinking "b" still leaves 12 bytes, over the budget: refused too.
    EXPECT_FALSE(s.store.put("b", Any("1"), 0).isValid());
    // A refused replacement keeps the old value, and its invalid result does not mean that the key
    // was absent.
    EXPECT_EQ(s.store.get("b"), Any("123456789"));
}

}  // namespace
