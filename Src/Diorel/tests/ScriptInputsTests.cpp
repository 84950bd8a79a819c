// Script input declarations, the script values they create and the values
// manager that saves them.

#include <gtest/gtest.h>

#include <ostream>

#include <duktape.h>

#include <stdexcept>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptTokenizer.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/Core/ScriptInputs/SerializablePusher.h"
#include "Src/Diorel/Core/ScriptInputs/ValuesManager.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Serialization;

namespace {

// Runs the action and returns the text of what it throws. An action that returns normally gives
// "<no error>", so a missing failure shows up as a readable mismatch. Anything not derived from
// std::exception passes through to the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// ---- parseString ----

struct CutCase {
    std::string text;
    std::string expected;
    // The number of characters examined, which can exceed the length of the value: leading blanks,
    // quotes and backslashes count too. A blank that ends a value is included, so "5 // speed"
    // gives 2, while a closing quote or brace ends the count itself, so "a b" in quotes gives 5.
    std::size_t consumed;
};

// A case is listed (in the test's name) by its text: printed as bytes, the name would hold
// the strings' heap addresses, another at each listing of the program's tests. Brackets
// and semicolons, which the build's test lists take as their own, are shown as others.
std::string listed(const std::string& text) {
    std::string shown = ::testing::PrintToString(text);
    // Only the printed copy is changed; the case keeps its brackets and semicolons for the test
    // itself.
    for (char& c : shown)
        c = c == '[' ? '(' : c == ']' ? ')' : c == ';' ? ',' : c;
    return shown;
}

// GoogleTest finds this overload through the type of its argument, so it has to stay in the
// namespace of CutCase.
void PrintTo(const CutCase& c, std::ostream* os) { *os << listed(c.text); }

class CutDefault : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutDefault, CutsOneValueAndCountsWhatItExamined) {
    // Starts at 99 so that the empty text, which expects 0, passes only if the function really
    // sets the count.
    std::size_t consumed = 99;
    EXPECT_EQ(ScriptValue::parseString(GetParam().text, consumed), GetParam().expected);
    EXPECT_EQ(consumed, GetParam().consumed);
}

// The cases show what is kept of a text. Enclosing quotes are dropped and escaped ones lose their
// backslash, but braces stay, nested ones included. A quoted part inside a word joins it, so
// ab"cd" gives abcd. A tab between letters does not end the value as a blank does.
INSTANTIATE_TEST_SUITE_P(Texts, CutDefault,
                         ::testing::Values(CutCase{"5 // speed", "5", 2}, CutCase{"  5", "5", 3},
                                           CutCase{"\"a b\" rest", "a b", 5},
                                           CutCase{R"("say \"hi\"")", R"(say "hi")", 12},
                                           CutCase{"{1, {2}, 3} x", "{1, {2}, 3}", 11},
                                           CutCase{"ab\"cd\" e", "abcd", 6}, CutCase{"\"abc\\", "abc", 5},
                                           CutCase{"", "", 0}, CutCase{"a\tb c", "a\tb", 4}));

TEST(CutDefault, UnclosedQuotesAndBracesFail) {
    // In "{{}" one of two opened braces is closed, so the text ends one level deep and fails like
    // the plainly unclosed ones.
    for (std::string text : {"{1, 2", "\"abc", "{{}"}) {
        std::size_t consumed = 0;
        EXPECT_EQ(messageOf([&] { ScriptValue::parseString(text, consumed); }), "Parse input error format error.")
            << text;
    }
}

// ---- the tokenizer ----

ScriptTokenizer::InputOutputTypes tokenize(const std::string& source) {
    ScriptTokenizer::InputOutputTypes types;
    // addValuesToMap() adds to the map it is given, so each call here starts from an empty one.
    ScriptTokenizer(source).addValuesToMap(types);
    return types;
}

struct DeclarationCase {
    std::string line;
    std::string name;
    // In the cases below 0 goes with a typed value and 2 with an execution.
    uint8_t kind;
    std::string standardType;
    std::string defaultValue;
    // What is left of the line after the name and the default value, without surrounding white
    // space.
    std::string annotation;
};

void PrintTo(const DeclarationCase& c, std::ostream* os) { *os << listed(c.line); }

class Declarations : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(Declarations, ValueLinesDeclareTypedInputs) {
    const DeclarationCase& c = GetParam();
    auto types = tokenize(c.line);
    // The names are a list in order of declaration, while the entries themselves are looked up by
    // name.
    ASSERT_EQ(types.inputs.names, std::vector<std::string>{c.name});
    const auto& entry = types.inputs.values.at(c.name);
    EXPECT_EQ(entry.kind, c.kind);
    EXPECT_EQ(entry.standardType, c.standardType);
    EXPECT_EQ(entry.defaultValue, c.defaultValue);
    ASSERT_EQ(types.inputs.uiEntries.size(), 1u);
    EXPECT_EQ(types.inputs.uiEntries[0], std::make_pair(c.name, c.annotation));
}

// Details worth keeping: "speed = 2.5" has a default, but "x=5" has none and leaves "=5" as the
// annotation. A string default loses its quotes, a list keeps its braces. Arrays of types without
// an array kind of their own, such as quat[] here, share one standard type. The keyword may run
// on, as in "@inputs".
INSTANTIATE_TEST_SUITE_P(
    Lines, Declarations,
    ::testing::Values(
        DeclarationCase{"//@input float speed", "speed", 0, "Value.FloatValue", "", ""},
        DeclarationCase{"//@input float speed = 2.5", "speed", 0, "Value.FloatValue", "2.5", ""},
        DeclarationCase{"// @input vec3 v = {1, 2, 3} {\"label\":\"V\"}", "v", 0, "Value.Vec3Value", "{1, 2, 3}",
                        "{\"label\":\"V\"}"},
        DeclarationCase{"//@input string s = \"a b\"  // note", "s", 0, "Value.StringValue", "a b", "// note"},
        DeclarationCase{"//@input Component.Camera cam {\"hint\":1}", "cam", 0, "Component.Camera", "", "{\"hint\":1}"},
        DeclarationCase{"//@input quat[] qs", "qs", 0, "Value.SerializableArrayValue", "", ""},
        DeclarationCase{"//@input Object[] things", "things", 0, "Value.SerializableArrayValue", "", ""},
        DeclarationCase{"//@input int[] ids = {1,2}", "ids", 0, "Value.IntArrayValue", "{1,2}", ""},
        DeclarationCase{"//@input execution run", "run", 2, "execution", "", ""},
        DeclarationCase{"//@input float x=5", "x", 0, "Value.FloatValue", "", "=5"},
        DeclarationCase{"//@inputs float x", "x", 0, "Value.FloatValue", "", ""}));

TEST(ScriptTokenizer, FunctionsCarryTheirNameAndParameters) {
    auto types = tokenize(
        "//@input function onTap(float x, vec2  pos, ,,single) handler\n"
        "//@output Execution go() run\r\n"
        "//@input function f(a) (b) g\n");
    const auto& handler = types.inputs.values.at("handler");
    EXPECT_EQ(handler.kind, ScriptTokenizer::TypeValue::Function);
    EXPECT_EQ(handler.functionName, "onTap");
    // A piece of only white space gives an empty type and name; an empty piece is dropped.
    EXPECT_EQ(handler.argumentTypes, (std::vector<std::string>{"float", "vec2", "", "single"}));
    // A type ends at its first blank and the rest is the name, so "vec2  pos" with two blanks
    // gives the name " pos". "single" has no blank and therefore no name.
    EXPECT_EQ(handler.argumentNames, (std::vector<std::string>{"x", " pos", "", ""}));
    EXPECT_TRUE(handler.standardType.empty());

    // This line ends in a carriage return and a line feed, and the name is still found as plain
    // "run".
    const auto& run = types.outputs.values.at("run");
    EXPECT_EQ(run.kind, ScriptTokenizer::TypeValue::Execution);
    EXPECT_EQ(run.functionName, "go");
    EXPECT_TRUE(run.argumentTypes.empty());

    // The last ")" that white space follows closes the parameters.
    const auto& g = types.inputs.values.at("g");
    EXPECT_EQ(g.functionName, "f");
    // The parameter text is "a) (b", which is cut at its blank into the type "a)" and the name
    // "(b".
    EXPECT_EQ(g.argumentTypes, (std::vector<std::string>{"a)"}));
    EXPECT_EQ(g.argumentNames, (std::vector<std::string>{"(b"}));
    EXPECT_EQ(types.inputs.names, (std::vector<std::string>{"handler", "g"}));
    // Function inputs add no interface entry, whereas a value line adds one even when its
    // annotation is empty.
    EXPECT_TRUE(types.inputs.uiEntries.empty());
}

TEST(ScriptTokenizer, InputsOutputsAndAnnotationsKeepTheirOrderAcrossScripts) {
    // Both scripts fill the same map, as the includes of one component would.
    ScriptTokenizer::InputOutputTypes types;
    const std::string first = "//@ui {\"widget\":\"group_start\"}\n//@input bool on\n//@output float level";
    const std::string second = "//@input bool on\n//@input int count = 3 //@ui   {\"x\":1}";
    ScriptTokenizer(first).addValuesToMap(types);
    ScriptTokenizer(second).addValuesToMap(types);
    // "on" is declared in both scripts with the same type. That is accepted, and it is listed
    // once, at its first place.
    EXPECT_EQ(types.inputs.names, (std::vector<std::string>{"on", "count"}));
    EXPECT_EQ(types.outputs.names, (std::vector<std::string>{"level"}));
    using Entry = std::pair<std::string, std::string>;
    // An @ui line gives an entry with an empty name. The last input line counts twice: what
    // follows its default 3 is the annotation of "count", and the same text is also an @ui
    // declaration of its own, with the blanks before the brace removed.
    EXPECT_EQ(
        types.inputs.uiEntries,
        (std::vector<Entry>{
            {"", "{\"widget\":\"group_start\"}"}, {"on", ""}, {"count", "//@ui   {\"x\":1}"}, {"", "{\"x\":1}"}}));
    EXPECT_EQ(types.inputs.values.at("count").defaultValue, "3");
}

TEST(ScriptTokenizer, BadLinesFailWithTheirLineAndKeepEarlierEntries) {
    struct Case {
        std::string source;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"//@input float ok\n//@input float 9lives", "Invalid value name '9lives' at line: 2"},
             {"//@input float a\n//@input int a",
              "variable 'a', already here with type 'Value.FloatValue' but not 'int'\n"},
             {"//@input float a\n//@input function f() a", "variable 'a', already here.\n"},
             {"//@input function f() 1x", "Invalid value name '1x' at line: 1"},
             {"\n\n//@ui   ", "Empty @ui field at line: 3"},
             {"//@input string s = \"open", "Parse input error format error."},
             {"//@input  ", "Invalid value name '' at line: 1"},
         }) {
        // A new map for each case, since several cases declare "a" and would clash with each
        // other.
        ScriptTokenizer::InputOutputTypes types;
        EXPECT_EQ(messageOf([&] { ScriptTokenizer(c.source).addValuesToMap(types); }), c.message) << c.source;
    }
    ScriptTokenizer::InputOutputTypes types;
    EXPECT_ANY_THROW(ScriptTokenizer("//@input float ok\n//@input float 9lives").addValuesToMap(types));
    // Entries are added as the lines are read and are not taken back when a later line fails, so a
    // caller that catches the error holds a partly filled map.
    EXPECT_EQ(types.inputs.names, std::vector<std::string>{"ok"});
}

TEST(ScriptTokenizer, LinesWithoutADeclarationAreIgnored) {
    // One blank after the keyword is no declaration, while two blanks, in the test above, give an
    // empty name that is refused. "floatonly" is a type without a name.
    auto types = tokenize("// no keyword\n//@input\n//@input \n//@output floatonly\nvar x = 1;");
    EXPECT_TRUE(types.inputs.values.empty());
    EXPECT_TRUE(types.outputs.values.empty());
}

// Minified sources put whole programs on one line; matching must stay linear
// and must not recurse per character.
TEST(ScriptTokenizer, VeryLongLinesAreMatchedWithoutRunningOutOfStack) {
    std::string line = "//@input float big = 1 " + std::string(2'000'000, 'x') + " (" + std::string(500'000, ' ');
    auto types = tokenize(line);
    EXPECT_EQ(types.inputs.values.at("big").defaultValue, "1");
    // The annotation is the 2,000,000 letters plus " (", which makes 2,000,002; the 500,000 blanks
    // after it are trimmed.
    EXPECT_EQ(types.inputs.uiEntries[0].second.size(), 2'000'002u);

    std::string function = "//@input function f(" + std::string(1'000'000, 'a') + ") handler";
    EXPECT_EQ(tokenize(function).inputs.values.at("handler").argumentTypes[0].size(), 1'000'000u);

    // A name as long as the line is checked without recursion too.
    std::string longName(1'000'000, 'n');
    EXPECT_EQ(tokenize("//@input float " + longName).inputs.names, std::vector<std::string>{longName});

    // Many candidates that never close must not each rescan the line.
    std::string candidates = "//@input";
    for (int i = 0; i < 200'000; ++i)
        candidates += " function x(";
    // No parenthesis is ever closed, so none of the 200,000 candidates can be a function
    // declaration.
    auto declared = tokenize(candidates).inputs;
    ASSERT_EQ(declared.names, std::vector<std::string>{"x"});  // read as a value of type "function"
    EXPECT_EQ(declared.values.at("x").standardType, "function");
}

TEST(ScriptTokenizer, StandardNamesAndResolvedTypeNames) {
    EXPECT_EQ(ScriptTokenizer::updateStandardName("mat3[]"), "Value.Mat3ArrayValue");
    // Matching is case-sensitive: "float" has a standard name, "Float" comes back unchanged.
    EXPECT_EQ(ScriptTokenizer::updateStandardName("Float"), "Float");
    EXPECT_EQ(ScriptTokenizer::updateStandardName("Asset.Texture[]"), "Value.SerializableArrayValue");
    // Brackets without an element type are no array and stay as they are.
    EXPECT_EQ(ScriptTokenizer::updateStandardName("[]"), "[]");
    // The name a script writes can differ from the type that is looked up; names without such a
    // mapping pass through.
    EXPECT_EQ(ScriptTokenizer::resolveInputTypeName("Component.MeshVisual"), "Component.BaseMeshVisual");
    EXPECT_EQ(ScriptTokenizer::resolveInputTypeName("Asset.Texture"), "Asset.Texture");
}

// ---- script values ----

template <typename V>
V parsed(const std::string& text, const std::string& type = {}) {
    V value{BV::uid()};
    // The type text matters to arrays of references, which take their element type from it; the
    // plain kinds are parsed here with an empty one.
    value.parse({text, type, nullptr});
    return value;
}

TEST(ScriptValues, SingleKindsParseTheirDefaultTexts) {
    // Leading blanks are skipped and reading stops at the first character that cannot continue the
    // number, so 2.5e1 gives 25 and "xyz" is ignored.
    EXPECT_EQ(parsed<FloatValue>(" 2.5e1xyz").getValue(), 25.0f);
    // The kind drops the fraction when it parses, yet it keeps the number as a float.
    EXPECT_EQ(parsed<IntValue>("7.9").getValue(), 7.0f);
    EXPECT_EQ(parsed<IntValue>(" -12").getValue(), -12.0f);
    EXPECT_TRUE(parsed<BoolValue>("true").getValue());
    // Only the exact text "true" is true; other texts are false and not an error.
    EXPECT_FALSE(parsed<BoolValue>("True").getValue());
    EXPECT_EQ(parsed<StringValue>("").getValue(), "");
    EXPECT_EQ(parsed<Vec3Value>("{1,2,3}").getValue(), glm::vec3(1, 2, 3));
    EXPECT_EQ(parsed<Vec2Value>("1 2.5").getValue(), glm::vec2(1, 2.5f));
    // An empty text gives the identity rotation. The constructor used for comparison takes w
    // first.
    EXPECT_EQ(parsed<QuatValue>("").getValue(), glm::quat(1, 0, 0, 0));
    // The text, unlike that constructor, starts with x.
    EXPECT_EQ(parsed<QuatValue>("0.5 0 0 1").getValue().x, 0.5f);
    glm::mat2 m = parsed<Mat2Value>("1 2 3 4").getValue();
    // The text lists a matrix row by row, while glm indexes it by column: the rows 1 2 and 3 4
    // have the first column (1, 3).
    EXPECT_EQ(m[0], glm::vec2(1, 3));
    EXPECT_EQ(m[1], glm::vec2(2, 4));
    EXPECT_EQ(parsed<Mat4Value>("").getValue(), glm::mat4(1.0f));
}

TEST(ScriptValues, BadTextsFailAndLeaveTheValue) {
    Vec3Value v{BV::uid()};
    EXPECT_EQ(messageOf([&] { v.parse({"1 2", "", nullptr}); }), "Vec3Value: Can't parse string");
    // The two numbers that could be read are not stored; the value changes only when the whole
    // text fits.
    EXPECT_EQ(v.getValue(), glm::vec3(0.0f));
    Mat3Value m{BV::uid()};
    EXPECT_EQ(messageOf([&] { m.parse({"1 2 3", "", nullptr}); }), "Mat3Value: Can't parse string");
    EXPECT_THROW(parsed<FloatValue>("abc"), std::invalid_argument);
    EXPECT_THROW(parsed<IntValue>("x1"), std::invalid_argument);
    // The text is a valid number but lies beyond the range of an int32, which is reported as a
    // different error from a text that is no number.
    EXPECT_THROW(parsed<IntValue>("99999999999"), std::out_of_range);
    EXPECT_THROW(parsed<FloatValue>("1e99"), std::out_of_range);
    EXPECT_THROW(parsed<Vec2Value>("1 q"), std::invalid_argument);
}

TEST(ScriptValues, ArrayKindsParseTheirLists) {
    EXPECT_EQ(parsed<Vec2ArrayValue>("{1,2},{3,4}").getValue(), (std::vector<glm::vec2>{{1, 2}, {3, 4}}));
    // Three numbers cannot be split into pairs.
    EXPECT_EQ(messageOf([] { parsed<Vec2ArrayValue>("1 2 3"); }), "Vec2 array wrong format.");
    auto mats = parsed<Mat2ArrayValue>("1 2 3 4 5 6 7 8").getValue();
    ASSERT_EQ(mats.size(), 2u);
    EXPECT_EQ(mats[0][0], glm::vec2(1, 3));
    // The second matrix has the rows 5 6 and 7 8, so its second column is (6, 8).
    EXPECT_EQ(mats[1][1], glm::vec2(6, 8));
    EXPECT_EQ(parsed<BoolArrayValue>("true, false, yes").getValue(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(parsed<IntArrayValue>("1, 2.7, -3").getValue(), (std::vector<int32_t>{1, 2, -3}));
    EXPECT_EQ(parsed<FloatArrayValue>("").getValue(), std::vector<float>{});
    // Only quoted elements are taken; the unquoted last one is left out without an error.
    EXPECT_EQ(parsed<StringArrayValue>("{\"a\", \"b c\", bare}").getValue(), (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(messageOf([] { parsed<StringArrayValue>("{\"a\", \"b"); }), "Parse input error format error.");

    // "Object[]" names no particular element type and gives an empty name, whereas a named type
    // goes through the same mapping as a single input.
    EXPECT_EQ(parsed<SerializableArrayValue>("", "Object[]").getValuesTypeName(), "");
    EXPECT_EQ(parsed<SerializableArrayValue>("", "Component.MeshVisual[]").getValuesTypeName(),
              "Component.BaseMeshVisual");
}

TEST(ScriptValues, TypeTestsAndCopies) {
    Vec3Value v3{BV::uid()};
    Vec4Value v4{BV::uid()};
    EXPECT_TRUE(v3.isOfType("Value.Vec3Value"));
    EXPECT_FALSE(v4.isOfType("Value.Vec3Value"));
    EXPECT_TRUE(v4.isOfType("Value") && v4.isOfType("SerializableWithUID") && v4.isOfType("ScriptObject"));
    EXPECT_FALSE(v3.shouldUseWeakPtr());

    v3.setValue({1, 2, 3});
    BV::uid other;
    auto copy = v3.copyAs(other);
    // The copy has the content of the original but the uid it is handed, so the two stay separate
    // objects.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getUid(), other);
    EXPECT_EQ(copy->getTypeName(), "Value.Vec3Value");
    EXPECT_EQ(std::static_pointer_cast<Vec3Value>(copy)->getValue(), glm::vec3(1, 2, 3));
}

// A scene whose script engine receives the values.
class ScriptValueTables : public ::testing::Test {
protected:
    void SetUp() override {
        scene_ = Testing::makeScene(100);
        ctx_ = scene_->getScriptManager()->getEngine()->getContext();
        duk_push_object(ctx_);
        // The reference is made from the object just pushed, the one that add() later fills.
        table_ = std::make_unique<BV::JsRef>(ctx_);
        duk_push_global_object(ctx_);
        table_->push();
        // The global object lies just below the table, hence index -2. The call takes the table
        // off the stack, and the pop after it removes the global object.
        duk_put_prop_string(ctx_, -2, "table");
        duk_pop(ctx_);
    }
    // Wrapping the source in String(...) gives every result as text, so the source has to be a
    // single expression. Duktape leaves one value on the stack, the result or the error, and both
    // paths pop it.
    std::string eval(const std::string& source) {
        if (duk_peval_string(ctx_, ("String(" + source + ")").c_str()) != 0) {
            std::string text = std::string("ERROR: ") + duk_safe_to_string(ctx_, -1);
            duk_pop(ctx_);
            return text;
        }
        // The text is copied before the pop, because Duktape owns the characters and may free them
        // once the value is off the stack.
        std::string text = duk_safe_to_string(ctx_, -1);
        duk_pop(ctx_);
        return text;
    }
    void add(ScriptValue& value, const std::string& name) {
        value.addToTable(name, table_.get(), scene_->getScriptManager()->getEngine().get());
    }
    std::unique_ptr<Scene> scene_;
    duk_context* ctx_ = nullptr;
    // Declared after scene_ and so destroyed before it, while the scene that provided the context
    // still exists.
    std::unique_ptr<BV::JsRef> table_;
};

TEST_F(ScriptValueTables, ScriptsGetCopiesOfTheValues) {
    FloatValue speed{BV::uid()};
    speed.setValue(2.5f);
    add(speed, "speed");
    EXPECT_EQ(eval("table.speed"), "2.5");

    StringValue text{BV::uid()};
    // The length is given because a string built from the literal alone would end at its zero
    // byte.
    text.setValue(std::string("ab\0cd", 5));
    add(text, "text");
    EXPECT_EQ(eval("table.text"), "ab");

    Vec3Value position{BV::uid()};
    position.setValue({1, 2, 3});
    add(position, "position");
    EXPECT_EQ(eval("table.position.y"), "2");
    // The write reaches the script's own vector; the native value checked next must not follow it.
    eval("table.position.y = 9");
    EXPECT_EQ(position.getValue(), glm::vec3(1, 2, 3));

    Vec3ArrayValue points{BV::uid()};
    points.setValue({{1, 0, 0}, {0, 1, 0}});
    add(points, "points");
    // The elements must be separate script objects, since sharing one would make all points read
    // like the last.
    EXPECT_EQ(eval("table.points.length + ':' + (table.points[0] !== table.points[1]) + ':' + table.points[1].y"),
              "2:true:1");

    SerializableArrayValue things{BV::uid()};
    things.setValue({nullptr});
    add(things, "things");
    EXPECT_EQ(eval("table.things[0]"), "null");
}

// A scene object reaches scripts as null when there is none; otherwise its script object
// keeps it alive when held strongly and lets it go when held weakly.
TEST_F(ScriptValueTables, SceneObjectsArePushedHeldStronglyOrWeakly) {
    pushSerializableWithUID(ctx_, nullptr, PtrType::Strong);
    EXPECT_TRUE(duk_is_null(ctx_, -1));
    duk_pop(ctx_);

    std::shared_ptr<Serialization::SerializableWithUID> strong = std::make_shared<FloatValue>(BV::uid());
    std::shared_ptr<Serialization::SerializableWithUID> weak = std::make_shared<FloatValue>(BV::uid());
    // Weak pointers watch the two objects without keeping them alive, which would spoil the test.
    std::weak_ptr<Serialization::SerializableWithUID> strongWatch = strong, weakWatch = weak;
    pushSerializableWithUID(ctx_, strong, PtrType::Strong);
    // Storing the script object under a global name takes it off the stack and keeps it reachable,
    // so that it is not collected before the checks.
    duk_put_global_string(ctx_, "strongObject");
    pushSerializableWithUID(ctx_, weak, PtrType::Weak);
    duk_put_global_string(ctx_, "weakObject");
    strong.reset();
    weak.reset();
    // With the test's pointers gone, only the strongly held script object can still keep its value
    // alive.
    EXPECT_FALSE(strongWatch.expired());
    EXPECT_TRUE(weakWatch.expired());
    EXPECT_EQ(eval("typeof strongObject"), "object");
}

// ---- the scene file ----

std::vector<char> written(ISerializable& object) {
    BinarySerializer writer;
    // The object's fields go into a group named "block", so a reader has to enter that group
    // before it hands over to read().
    writer.begin("block");
    object.write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

TEST(ValuesManager, ValuesRoundTripWithKindsUidsAndContents) {
    auto scene = Testing::makeScene(100);
    ValuesManager manager;
    auto f = std::make_shared<FloatValue>(BV::uid());
    f->setValue(1.5f);
    auto i = std::make_shared<IntValue>(BV::uid());
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so it is already rounded
    // to 2^24 when it is set.
    i->setValue(16777217.0f);  // keeps float precision: 16777216
    auto list = std::make_shared<Vec2ArrayValue>(BV::uid());
    list->setValue({{1, 2}, {3, 4}});
    auto empty = std::make_shared<StringArrayValue>(BV::uid());
    auto largest = std::make_shared<IntValue>(BV::uid());
    largest->parse({"2147483647", "", nullptr});  // its float lies past the int32 range
    for (auto value : std::vector<std::shared_ptr<ScriptValue>>{f, i, list, empty, largest})
        manager.addValue(value);

    auto bytes = written(manager);
    BinaryDeserializer reader(bytes, scene.get());
    reader.begin("block");
    ValuesManager loaded;
    loaded.read(&reader);
    reader.end();

    const auto& values = loaded.getValues();
    ASSERT_EQ(values.size(), 5u);
    // Values come back in the order they were added and with their stored uids, by which other
    // records can refer to them.
    EXPECT_EQ(values[0]->getUid(), f->getUid());
    EXPECT_EQ(std::dynamic_pointer_cast<FloatValue>(values[0])->getValue(), 1.5f);
    EXPECT_EQ(std::dynamic_pointer_cast<IntValue>(values[1])->getValue(), 16777216.0f);
    EXPECT_EQ(std::dynamic_pointer_cast<Vec2ArrayValue>(values[2])->getValue(), list->getValue());
    EXPECT_TRUE(std::dynamic_pointer_cast<StringArrayValue>(values[3])->getValue().empty());
    // As a float 2147483647 becomes 2147483648, one past the largest int32. Writing stores
    // 2147483647, and reading turns that into the same float again.
    EXPECT_EQ(std::dynamic_pointer_cast<IntValue>(values[4])->getValue(), 2147483648.0f);  // saturated, read back
}

TEST(ValuesManager, ReadingWithoutAGroupKeepsTheListAndUnusedValuesAreDropped) {
    ValuesManager manager;
    auto held = std::make_shared<BoolValue>(BV::uid());
    manager.addValue(held);
    manager.addValue(std::make_shared<BoolValue>(BV::uid()));
    manager.addValue(held);  // added twice: kept twice

    BinarySerializer writer;
    writer.begin("block");
    // The block holds a number but no group of values, so the read finds nothing to load and must
    // not empty the list.
    writer.writeInt32("other", 1);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    BinaryDeserializer reader(bytes);
    reader.begin("block");
    manager.read(&reader);
    EXPECT_EQ(manager.getValues().size(), 3u);

    // A weak pointer is needed, as a shared one would itself count as a use. Entry 1 is held by
    // the manager alone.
    std::weak_ptr<ScriptValue> unused = manager.getValues()[1];
    manager.clearUnusedValues();
    // Both entries of the held value stay, so three entries become two.
    EXPECT_EQ(manager.getValues().size(), 2u);
    EXPECT_TRUE(unused.expired());
}

// A stored count larger than the stored elements is refused before the list
// grows to it; a negative count is a length error.
TEST(ValuesManager, ArrayCountsAreCheckedAgainstTheStoredElements) {
    auto scene = Testing::makeScene(100);
    // Builds the record of a list by hand, so that the count can disagree with the elements
    // stored. Without the group, the record has a count and no place for elements.
    auto bytesWith = [](int32_t count, int32_t stored, bool group) {
        BinarySerializer writer;
        writer.begin("block");
        writer.writeInt32("count", count);
        if (group) {
            writer.begin("value");
            for (int32_t k = 0; k < stored; ++k) {
                writer.begin();
                writer.writeFloat("value", static_cast<float>(k));
                writer.end();
            }
            writer.end();
        }
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        return bytes;
    };
    auto readList = [&](const std::vector<char>& bytes, FloatArrayValue& list) {
        BinaryDeserializer reader(bytes, scene.get());
        reader.begin("block");
        list.read(&reader);
    };
    FloatArrayValue list{BV::uid()};
    readList(bytesWith(2, 2, true), list);
    EXPECT_EQ(list.getValue(), (std::vector<float>{0, 1}));
    EXPECT_ANY_THROW(readList(bytesWith(3, 2, true), list));
    EXPECT_EQ(list.getValue(), (std::vector<float>{0, 1}));  // refused before the list grew
    // Two billion floats would take about 8 GB, so the count has to be checked before memory is
    // reserved for it.
    EXPECT_ANY_THROW(readList(bytesWith(2'000'000'000, 1, true), list));
    EXPECT_ANY_THROW(readList(bytesWith(2'000'000'000, 0, false), list));
    EXPECT_THROW(readList(bytesWith(-1, 0, true), list), std::length_error);
    // A count of zero is valid and replaces the two elements left from the first read with an
    // empty list.
    readList(bytesWith(0, 0, true), list);
    EXPECT_TRUE(list.getValue().empty());
}

TEST(ValuesManager, ReferenceArraysWriteEmptySlotsAsNullUids) {
    auto scene = Testing::makeScene(100);
    auto things = std::make_shared<SerializableArrayValue>(BV::uid());
    // The text is empty and creates no elements; the parse is needed for the element type alone.
    things->parse({"", "Asset.Texture[]", nullptr});
    things->setValue({nullptr});
    ValuesManager manager;
    manager.addValue(things);
    auto bytes = written(manager);

    BinaryDeserializer reader(bytes, scene.get());
    // The calls go down one group at a time: the manager's list, its first value, that value's
    // elements and the first of these. Index 0 picks the first entry of a list.
    reader.begin("block");
    reader.begin("values");
    reader.begin(0);
    reader.begin("value");
    reader.begin(0);
    reader.begin("value");
    // An empty slot is written as the null uid and not left out, so the elements after it would
    // keep their places.
    EXPECT_EQ(reader.readUid("uid"), BV::uid::nullReference());
}

}  // namespace
