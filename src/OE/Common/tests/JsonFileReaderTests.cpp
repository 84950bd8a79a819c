/*
 * Exercises JsonFileReader from loading through to the free functions that read values out of it.
 * Loading goes from a file to a stream to a parsed value, and the tests pin which failures are
 * logged and which exception text comes out. The accessors come in three shapes: return a value or
 * a default, write to an out parameter only if the key is found, or try a second reader when the
 * first lacks the key. A value of the wrong kind throws in all three shapes and does not count as
 * absent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <istream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"

namespace {

using OE::JsonFileReader;

// Builds a reader from literal text through an in-memory file. The factory and file are destroyed
// on return, so the tests depend on the reader holding the parsed value and not the file.
JsonFileReader readerOf(const std::string& content) {
    OE::Testing::MemoryFileFactory factory;
    factory.Add("config.json", content);
    auto file = factory.CreateFile("config.json");
    return JsonFileReader(*file);
}

// Turns the outcome of a call into text, so failures can sit in the same tables as ordinary
// results. Only exceptions derived from std::exception are caught; others pass through to the
// test.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// A file class that can refuse a stream, and one whose read fails.
class RefusingFile : public OE::File {
public:
    // With false, OpenStream returns null. With true, it goes to the base class, whose OpenStream
    // gets its bytes from ReadBytes and so passes on the exception thrown there.
    explicit RefusingFile(bool throwOnRead) : throwOnRead_(throwOnRead) {}
    std::vector<char> ReadBytes() override {
        if (throwOnRead_)
            throw std::runtime_error("file not found: absent.json");
        return {};
    }
    std::string ReadString() override { return {}; }
    std::unique_ptr<std::istream> OpenStream() override { return throwOnRead_ ? OE::File::OpenStream() : nullptr; }
    bool Exists() override { return false; }
    std::string Identifier() override { return "absent.json"; }

private:
    bool throwOnRead_;
};

// Covers the ways a load can fail. The reader logs its own line for a null stream and for content
// it can't parse, but an exception raised by the file itself passes through unchanged and
// unlogged.
TEST(VisionJsonFileReader, LoadFailuresLogAndThrow) {
    OE::Testing::VisionLogCapture capture;
    OE::Testing::MemoryFileFactory factory;
    auto missing = factory.CreateFile("absent.json");
    RefusingFile noStream(false);
    RefusingFile failingRead(true);
    struct Case {
        const char* name;
        std::function<void()> load;
        const char* failure;
        const char* logged;  // the reader's own line, or none
    };
    // The logged text and the exception text differ slightly ("content of" against "content in"),
    // so both are spelled out. A null logged pointer means that no new line is expected.
    const Case cases[] = {
        {"no stream", [&] { JsonFileReader reader(noStream); }, "Could not open JSON file",
         "VaroRA: Could not open JSON file\n\n"},
        // A missing file gives an empty stream, which holds no JSON value.
        {"missing file", [&] { JsonFileReader reader(*missing); }, "Could not load the content in JSON file",
         "VaroRA: Could not load the content of JSON file\n"},
        {"empty", [] { readerOf(""); }, "Could not load the content in JSON file",
         "VaroRA: Could not load the content of JSON file\n"},
        {"cut short", [] { readerOf("{\"a\": "); }, "Could not load the content in JSON file",
         "VaroRA: Could not load the content of JSON file\n"},
        {"the file's read fails", [&] { JsonFileReader reader(failingRead); }, "file not found: absent.json", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One capture serves the whole table, so the check is on growth. The first four cases add
        // a line each; the last starts at 4 and must stay at 4.
        const std::size_t before = capture.lines().size();
        EXPECT_EQ(failureOf(c.load), c.failure);
        const auto lines = capture.lines();
        // An assertion that stops the test, because back() below needs a non-empty list.
        ASSERT_EQ(lines.size(), before + (c.logged ? 1u : 0u));
        if (c.logged) {
            EXPECT_EQ(lines.back().text, c.logged);
            EXPECT_EQ(lines.back().function, "Load");
        }
    }
}

// Here the system file layer logs the path first and the reader then logs its own line, which
// makes two. The missing file still reaches the parser as a stream without content, so the
// exception is about content and not about opening.
TEST(VisionJsonFileReader, AMissingLocalFileIsNamedByTheFileLayerAndFailsAsContent) {
    OE::Testing::VisionLogCapture capture;
    OE::SystemFileFactory factory("/nonexistent-dir-for-json-test");
    auto file = factory.CreateFile("config.json");
    EXPECT_EQ(failureOf([&] { JsonFileReader reader(*file); }), "Could not load the content in JSON file");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("Could not open file: /nonexistent-dir-for-json-test/config.json"), std::string::npos)
        << lines[0].text;
    EXPECT_EQ(lines[1].text, "VaroRA: Could not load the content of JSON file\n");
}

TEST(VisionJsonFileReader, AccessorsTakeDefaultsAndConvertLikeTheLibrary) {
    // A second object follows the first in the same text. Parsing stops after the first value, so
    // the trailing one is no error and its key "ignored" counts as absent below.
    const JsonFileReader reader = readerOf(
        R"({"i": 2.9, "n": -2.9, "t": true, "one": 1, "nul": null, "s": "text", "v": [1, 2.5],
            "names": ["a", "b"], "child": {"k": 4}} {"ignored": 1})");
    struct Case {
        const char* what;
        std::function<std::string()> get;
        std::string expected;
    };
    // Dumping as JSON also checks the type: a float prints as 1.0 where an int would print as 1.
    auto text = [](auto value) { return nlohmann::json(value).dump(); };
    // An expected "302" is a marker for the library's type error, not a literal result. Numbers
    // and booleans convert to int, with 2.9 giving 2 and -2.9 giving -2, but a null or a string
    // does not convert, nor does an int to bool. Keys come back sorted because the library stores
    // objects in an ordered map by default.
    const Case cases[] = {
        {"float truncates", [&] { return text(OE::jsonReaderGetInt(reader, "i", 0)); }, "2"},
        {"toward zero", [&] { return text(OE::jsonReaderGetInt(reader, "n", 0)); }, "-2"},
        {"bool as int", [&] { return text(OE::jsonReaderGetInt(reader, "t", 0)); }, "1"},
        {"absent", [&] { return text(OE::jsonReaderGetInt(reader, "ignored", 7)); }, "7"},
        {"float", [&] { return text(OE::jsonReaderGetFloat(reader, "one", 0.f)); }, "1.0"},
        {"string", [&] { return OE::jsonReaderGetString(reader, "s", "d"); }, "text"},
        {"floats", [&] { return text(OE::jsonReaderGetFloatVector(reader, "v", {})); }, "[1.0,2.5]"},
        {"strings", [&] { return text(OE::jsonReaderGetVector(reader, "names", {})); }, "[\"a\",\"b\"]"},
        {"null int", [&] { return failureOf([&] { OE::jsonReaderGetInt(reader, "nul", 0); }); }, "302"},
        {"int as bool", [&] { return failureOf([&] { OE::jsonReaderGetBool(reader, "one", false); }); }, "302"},
        {"string as float", [&] { return failureOf([&] { OE::jsonReaderGetFloat(reader, "s", 0); }); }, "302"},
        {"object as vector", [&] { return failureOf([&] { OE::jsonReaderGetFloatVector(reader, "child", {}); }); },
         "302"},
        {"child", [&] { return text(OE::jsonReaderGetInt(OE::jsonReaderChild(reader, "child"), "k", 0)); }, "4"},
        {"keys", [&] { return text(OE::listJsonKeys(reader)); },
         R"(["child","i","n","names","nul","one","s","t","v"])"},
    };
    for (const Case& c : cases) {
        const std::string got = c.get();
        if (c.expected == "302") {
            EXPECT_NE(got.find("[json.exception.type_error.302]"), std::string::npos) << c.what << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.what;
        }
    }
}

// Covers readers whose root is not an object, the two-reader lookups and the forms that write to
// an existing variable.
TEST(VisionJsonFileReader, NonObjectsAndFallbacks) {
    const JsonFileReader array = readerOf("[1, 2]");
    // Key lookup works on objects only, so "0" does not index the array and the default 9 comes
    // back. Listing keys does number the array elements, and gives one empty key for a lone
    // scalar.
    EXPECT_EQ(OE::jsonReaderGetInt(array, "0", 9), 9);
    EXPECT_EQ(OE::listJsonKeys(array), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(OE::listJsonKeys(readerOf("5")), std::vector<std::string>{""});
    // A default-constructed reader holds null, which has no keys.
    EXPECT_TRUE(OE::listJsonKeys(JsonFileReader()).empty());

    const JsonFileReader first = readerOf(R"({"a": 1})");
    const JsonFileReader second = readerOf(R"({"b": 2.5, "c": {"d": true}})");
    // The key "b" is missing from the first reader and comes from the second; "a" is in the first,
    // so the second is not needed.
    EXPECT_FLOAT_EQ(OE::jsonReaderGetFloatWithFallback(first, "b", second, 0), 2.5f);
    EXPECT_FLOAT_EQ(OE::jsonReaderGetFloatWithFallback(first, "a", second, 0), 1.0f);
    EXPECT_TRUE(OE::jsonReaderGetBool(OE::jsonReaderChildOrDefault(first, "c", second), "d", false));
    // A child that neither reader has gives a null reader instead of an exception, so later
    // lookups on it simply return their defaults.
    const JsonFileReader neither = OE::jsonReaderChildOrDefault(first, "x", second);
    EXPECT_TRUE(neither.GetJsonReader().is_null());
    EXPECT_EQ(OE::jsonReaderGetString(neither, "any", "fallback"), "fallback");

    int value = 3;
    OE::jsonReaderReadInt(first, "missing", value);
    EXPECT_EQ(value, 3);
    // The fallback holds 2.5 and the target is an int, so 2 is stored.
    OE::jsonReaderRead(first, "b", second, value);
    EXPECT_EQ(value, 2);
    // The last two numbers are valid doubles far outside the int range; they are expected to clamp
    // to the int limits.
    const JsonFileReader flags = readerOf(R"({"t": true, "f": 2.7, "s": "x", "big": 1e115, "low": -1e115})");
    for (const auto& [key, expected] : {std::pair{"t", 1},
                                        {"f", 2},
                                        {"missing", 3},
                                        {"big", std::numeric_limits<int>::max()},
                                        {"low", std::numeric_limits<int>::min()}}) {
        // Reset to 3 before both calls, so the "missing" row shows that an absent key leaves the
        // target alone. The bool form writes an int and does not reduce it to 0 or 1: 2.7 gives 2.
        int out = 3;
        OE::jsonReaderReadBool(flags, key, out);
        EXPECT_EQ(out, expected) << key;
        out = 3;
        OE::jsonReaderReadInt(flags, key, out);
        EXPECT_EQ(out, expected) << key;
    }
    EXPECT_NE(failureOf([&] { OE::jsonReaderReadBool(flags, "s", value); }).find("type must be number"),
              std::string::npos);
    // The old element must vanish: the list is replaced, not appended to.
    std::vector<std::string> names{"old"};
    OE::jsonReaderReadStringVector(readerOf(R"({"n": ["x"]})"), "n", names);
    EXPECT_EQ(names, std::vector<std::string>{"x"});

    // Copies share the value; a later Load through one is seen by both.
    JsonFileReader copy = first;
    std::istringstream stream(R"({"a": 5})");
    copy.Load(stream);
    EXPECT_EQ(OE::jsonReaderGetInt(first, "a", 0), 5);
}

// Runs the six out-parameter forms in three rounds: key in the first reader, key only in the
// second, key in neither.
TEST(VisionJsonFileReader, OutParameterFormsReadFromTheFallbackReaderWhenTheKeyIsAbsent) {
    const JsonFileReader first = readerOf(R"({"f": 1.5, "i": 4, "b": true, "s": "one", "v": [1], "n": ["x"]})");
    const JsonFileReader second = readerOf(R"({"f": 7.5, "i": 9, "b": false, "s": "two", "v": [2, 3], "n": ["y"],
        "only": 2.0})");
    const JsonFileReader empty = readerOf("{}");
    // The starting values differ from those in the readers, apart from b, so a write by the first
    // round is visible.
    float f = -1.0f;
    int i = -1;
    bool b = true;
    std::string s = "kept";
    std::vector<float> v{0.5f};
    std::vector<std::string> n{"kept"};
    // The key in the first reader wins; absent there, the fallback's; absent in both, unchanged.
    OE::jsonReaderReadNumber(first, "f", second, f);
    OE::jsonReaderReadInt(first, "i", second, i);
    OE::jsonReaderReadValue(first, "b", second, b);
    OE::jsonReaderReadString(first, "s", second, s);
    OE::jsonReaderReadNumberVector(first, "v", second, v);
    OE::jsonReaderReadStringVector(first, "n", second, n);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(i, 4);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "one");
    EXPECT_EQ(v, std::vector<float>{1.0f});
    EXPECT_EQ(n, std::vector<std::string>{"x"});
    // The variables still hold the first round's results, so these checks pass only if the
    // fallback overwrites them, for example f from 1.5 to 7.5.
    OE::jsonReaderReadNumber(empty, "f", second, f);
    OE::jsonReaderReadInt(empty, "i", second, i);
    OE::jsonReaderReadValue(empty, "b", second, b);
    OE::jsonReaderReadString(empty, "s", second, s);
    OE::jsonReaderReadNumberVector(empty, "v", second, v);
    OE::jsonReaderReadStringVector(empty, "n", second, n);
    EXPECT_EQ(f, 7.5f);
    EXPECT_EQ(i, 9);
    EXPECT_FALSE(b);
    EXPECT_EQ(s, "two");
    EXPECT_EQ(v, (std::vector<float>{2.0f, 3.0f}));
    EXPECT_EQ(n, std::vector<std::string>{"y"});
    // The expected values are those left by the round above, not the initial ones.
    OE::jsonReaderReadNumber(empty, "none", second, f);
    OE::jsonReaderReadString(empty, "none", second, s);
    EXPECT_EQ(f, 7.5f) << "absent in both: unchanged";
    EXPECT_EQ(s, "two");
    // Unlike the empty reader, this first reader has other keys; the fallback is decided for the
    // one key asked for.
    OE::jsonReaderReadNumber(first, "only", second, f);
    EXPECT_EQ(f, 2.0f);
}

// Covers list, map and padding accessors, and the nested lookups that try a specific section
// before a general one.
TEST(VisionJsonFileReader, IntegerListsMapsPaddingAndTwoLevelLookups) {
    // The "ints" list mixes kinds on purpose. 4294967295 is stored as an integer and wraps to -1
    // in 32 bits, while the floating-point 1e12 clamps to 2147483647.
    const JsonFileReader reader = readerOf(
        R"({"ints": [1, 2.9, -3.9, true, 4294967295], "empty": [], "map": {"b": 2, "a": 1.5},
            "pad": {"top": 5}, "padArray": [1, 2, 3, 4], "bad": ["x"], "big": 1e12,
            "device": {"f": "wrong", "i": 7}, "f": 2, "b": true})");
    // The section "device" shares the key "f" with the root but holds a string there, which sets
    // up the wrong-kind case.
    const JsonFileReader device = OE::jsonReaderChild(reader, "device");
    auto text = [](auto value) { return nlohmann::json(value).dump(); };
    // Prints top, bottom, left, right; the expected strings below follow that order.
    auto paddingText = [](const OE::Padding& p) {
        return std::to_string(p.top) + " " + std::to_string(p.bottom) + " " + std::to_string(p.left) + " " +
               std::to_string(p.right);
    };
    struct Case {
        const char* what;
        std::function<std::string()> get;
        std::string expected;
    };
    // In the nested lookups the section wins, then the root, then the default. For "f" the
    // section's string throws even though the root holds a usable 2. A null section is treated as
    // having no keys.
    const Case cases[] = {
        {"int rule per element", [&] { return text(OE::jsonReaderGetIntVector(reader, "ints", {})); }, "[1,2,-3,1,-1]"},
        {"empty array empties", [&] { return text(OE::jsonReaderGetIntVector(reader, "empty", {9})); }, "[]"},
        {"absent list", [&] { return text(OE::jsonReaderGetIntVector(reader, "none", {9})); }, "[9]"},
        {"element of wrong kind", [&] { return failureOf([&] { OE::jsonReaderGetIntVector(reader, "bad", {}); }); },
         "302"},
        {"object as list", [&] { return failureOf([&] { OE::jsonReaderGetIntVector(reader, "map", {}); }); }, "302"},
        {"map", [&] { return text(OE::jsonReaderGetStringIntMap(reader, "map", {})); }, R"({"a":1,"b":2})"},
        {"array as map", [&] { return failureOf([&] { OE::jsonReaderGetStringIntMap(reader, "ints", {}); }); }, "302"},
        {"huge float saturates", [&] { return text(OE::jsonReaderGetInt(reader, "big", 0)); }, "2147483647"},
        {"padding one side",
         [&] {
             // Once the key exists, the default of four ones is dropped as a whole: the sides not
             // named become 0, not 1.
             return paddingText(OE::jsonReaderGetPadding(reader, "pad", {1, 1, 1, 1}));
         },
         "5 0 0 0"},
        {"padding array",
         [&] {
             // The key exists but holds an array, which the conversion ignores, so a zeroed
             // padding comes back instead of the default.
             return paddingText(OE::jsonReaderGetPadding(reader, "padArray", {1, 1, 1, 1}));
         },
         "0 0 0 0"},
        {"padding absent",
         [&] {
             // Only an absent key returns the caller's default.
             return paddingText(OE::jsonReaderGetPadding(reader, "none", {1, 2, 3, 4}));
         },
         "1 2 3 4"},
        {"specific wins", [&] { return text(OE::jsonReaderGetNestedInt(device, "i", reader, 0)); }, "7"},
        {"general fallback", [&] { return text(OE::jsonReaderGetNestedFloat(device, "f2", reader, 0.5f)); }, "0.5"},
        {"general value", [&] { return text(OE::jsonReaderGetNestedBool(device, "b", reader, false)); }, "true"},
        {"wrong kind in specific",
         [&] { return failureOf([&] { OE::jsonReaderGetNestedFloat(device, "f", reader, 0); }); }, "302"},
        {"neither", [&] { return text(OE::jsonReaderGetNestedInt(device, "none", reader, 3)); }, "3"},
        {"null section", [&] { return text(OE::jsonReaderGetNestedInt(JsonFileReader(), "i", device, 0)); }, "7"},
    };
    for (const Case& c : cases) {
        const std::string got = c.get();
        // Type errors are matched by their library id, since the rest of the message varies with
        // the expected and actual kinds.
        if (c.expected == "302") {
            EXPECT_NE(got.find("[json.exception.type_error.302]"), std::string::npos) << c.what << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.what;
        }
    }
    // The same failure as in the table, now checking that the message names both kinds.
    const std::string wrongKind = failureOf([&] { OE::jsonReaderGetNestedFloat(device, "f", reader, 0); });
    EXPECT_NE(wrongKind.find("type must be number, but is string"), std::string::npos) << wrongKind;

    // The target goes through three outcomes in turn: an absent key keeps it, a failing element
    // throws and still leaves {4, 5} in place, and an empty array clears it. The order matters
    // because the last step destroys the contents that the others compare against.
    std::vector<int> target{4, 5};
    OE::jsonReaderReadRecordVector(reader, "none", target);
    EXPECT_EQ(target, (std::vector<int>{4, 5}));
    EXPECT_NE(failureOf([&] { OE::jsonReaderReadRecordVector(reader, "bad", target); }), "no exception");
    EXPECT_EQ(target, (std::vector<int>{4, 5}));
    OE::jsonReaderReadRecordVector(reader, "empty", target);
    EXPECT_TRUE(target.empty());
}

// Works on a plain JSON value instead of a reader. Here a root that is not an object throws,
// whereas the reader accessors return their default for one.
TEST(VisionJsonFileReader, FloatOfAJsonValueOrItsDefault) {
    const nlohmann::json object = nlohmann::json::parse(R"({"w": 320, "f": 1.5, "s": "x"})");
    // Numbers and exception texts share one expected column. The absent member gives 480, the
    // default passed in the loop.
    const struct {
        const char* what;
        nlohmann::json value;
        const char* key;
        std::string expected;
    } cases[] = {
        {"integer member", object, "w", "320"},
        {"float member", object, "f", "1.5"},
        {"absent member", object, "none", "480"},
        {"string member", object, "s", "[json.exception.type_error.302] type must be number, but is string"},
        {"not an object", nlohmann::json::array({1}), "w",
         "[json.exception.type_error.306] cannot use value() with array"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            std::ostringstream out;
            // Streaming a float drops a zero fraction, so 320.0f reads "320".
            out << OE::jsonValueFloatOrDefault(c.value, c.key, 480.0f);
            got = out.str();
        } catch (const nlohmann::json::exception& error) {
            got = error.what();
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

}  // namespace
