/*
 * Scans script text for declaration keywords and files what it finds into the caller's maps, name
 * lists and annotation entries. addValuesToMap cuts the source at line feeds and passes a line on
 * with the keyword's offset; parseLine tries the function form first, then the value form, and
 * stores only after the name and duplicate checks. The matchers just split the text behind the
 * keyword and judge nothing. ScriptValue::parseString decides where a default ends and its
 * annotation begins. Results accumulate in the TypesInfo passed in, which is also what duplicates
 * are checked against.
 */
#include "Src/Diorel/Core/ScriptInputs/ScriptTokenizer.h"

#include <cctype>
#include <unordered_map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/Factory.h"

namespace BV::Diorel {

namespace ScriptKeywords {
constexpr std::string_view INPUT = "@input";
constexpr std::string_view OUTPUT = "@output";
constexpr std::string_view UI = "@ui";
}  // namespace ScriptKeywords

namespace {

// The declaration grammar was once two regular expressions:
//   function: (?:\s+)(function|execution)(?:\s+)(\S*)\((.*)\)(?:\s+)(\w*)   (case-insensitive)
//   value:    (?:\s+)(\S*)(?:\s+)(\w*)(?:(?:\s+)=(?:\s+)(.*))?(?:\s+)?(.*)?
// Backtracking matchers recurse per character and overflow the stack on long
// minified lines, so both are matched here by hand, in linear time, with the
// groups an ECMAScript search assigns.

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// The cast matters: std::isalnum is undefined for a negative char, which bytes above 127 can be.
bool isWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
// What "." does not match.
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Like the three scanners below, returns t.size() when the run reaches the end, so the result is
// still a valid start for substr.
std::size_t skipSpaces(const std::string& t, std::size_t i) {
    while (i < t.size() && isSpace(t[i]))
        ++i;
    return i;
}
std::size_t skipNonSpaces(const std::string& t, std::size_t i) {
    while (i < t.size() && !isSpace(t[i]))
        ++i;
    return i;
}
std::size_t skipWord(const std::string& t, std::size_t i) {
    while (i < t.size() && isWord(t[i]))
        ++i;
    return i;
}
std::size_t lineEnd(const std::string& t, std::size_t i) {
    while (i < t.size() && !isLineEnd(t[i]))
        ++i;
    return i;
}

// Needs at <= t.size(), or the unsigned subtraction wraps; word must be lower case, since only the
// text is lowered.
bool startsWithNoCase(const std::string& t, std::size_t at, std::string_view word) {
    if (t.size() - at < word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(t[at + k])) != word[k])
            return false;
    return true;
}

struct FunctionMatch {
    std::string keyword, functionName, arguments, name;
};

// For " function sum(float a, int b) total" the keyword is found at 1 and the name run "sum(float"
// ends at the space. The last ")" before white space closes, giving functionName "sum", arguments
// "float a, int b" and name "total". out is written only on success.
bool matchFunction(const std::string& t, FunctionMatch& out) {
    // Candidates are tried left to right and their parameter runs move right
    // with them, so the line end and the closing parenthesis found for one
    // candidate serve the next ones too: the whole search stays linear.
    std::size_t segmentEnd = 0;
    bool haveSegment = false;
    std::size_t close = std::string::npos;
    for (std::size_t q = 1; q < t.size(); ++q) {
        if (!isSpace(t[q - 1]))
            continue;
        std::string_view keyword;
        if (startsWithNoCase(t, q, "function"))
            keyword = "function";
        else if (startsWithNoCase(t, q, "execution"))
            keyword = "execution";
        else
            continue;
        std::size_t s = q + keyword.size();
        if (s >= t.size() || !isSpace(t[s]))
            continue;
        s = skipSpaces(t, s);
        const std::size_t e = skipNonSpaces(t, s);
        if (!haveSegment || e > segmentEnd) {
            // "(.*)" stops at a line end; the last ")" before it that white space follows closes.
            segmentEnd = lineEnd(t, e);
            haveSegment = true;
            close = std::string::npos;
            for (std::size_t m = segmentEnd; m-- > 0 && !isLineEnd(t[m]);) {
                if (t[m] == ')' && m + 1 < t.size() && isSpace(t[m + 1])) {
                    close = m;
                    break;
                }
            }
        }
        // The backward scan can run past the start of this candidate, so a parenthesis found
        // before s does not count.
        if (close == std::string::npos || close < s)
            continue;
        std::size_t open = std::string::npos;
        // The opening parenthesis must lie in the unbroken run after the keyword, so "f (x) g"
        // fails. The rightmost one wins: "a(b(c) n" gives functionName "a(b" and arguments "c".
        for (std::size_t j = std::min(e, close); j-- > s;) {
            if (t[j] == '(') {
                open = j;
                break;
            }
        }
        if (open == std::string::npos)
            continue;
        const std::size_t nameStart = skipSpaces(t, close + 1);
        out.keyword = t.substr(q, keyword.size());
        out.functionName = t.substr(s, open - s);
        out.arguments = t.substr(open + 1, close - open - 1);
        out.name = t.substr(nameStart, skipWord(t, nameStart) - nameStart);
        return true;
    }
    return false;
}

struct ValueMatch {
    std::string type, name, defaultText, rest;
};

// Text glued to the keyword is skipped up to the first white space. From " float a = 0.5 {x}" come
// type "float", name "a" and defaultText "0.5 {x}"; the default still holds the annotation, which
// parseLine splits off. Without a default that text lands in rest instead.
bool matchValue(const std::string& t, ValueMatch& out) {
    std::size_t p = 0;
    while (p < t.size() && !isSpace(t[p]))
        ++p;
    if (p == t.size())
        return false;
    const std::size_t a = skipSpaces(t, p);
    const std::size_t b = skipNonSpaces(t, a);
    std::size_t namePos;
    if (b < t.size()) {
        out.type = t.substr(a, b - a);
        namePos = skipSpaces(t, b);
    } else if (a - p >= 2) {
        // The type group runs to the end: the first spaces give back their last one.
        out.type.clear();
        // "  foo" thus yields an empty type and the name "foo", while " foo" with its single space
        // is no match.
        namePos = a;
    } else {
        return false;  // one space and then no more: nothing from here on matches
    }
    const std::size_t d = skipWord(t, namePos);
    out.name = t.substr(namePos, d - namePos);
    std::size_t pos = d;
    out.defaultText.clear();
    if (d < t.size() && isSpace(t[d])) {
        const std::size_t eq = skipSpaces(t, d);
        // The equals sign counts only with white space on both sides; in "a =1" there is no
        // default and "=1" becomes rest.
        if (eq < t.size() && t[eq] == '=' && eq + 1 < t.size() && isSpace(t[eq + 1])) {
            const std::size_t f = skipSpaces(t, eq + 1);
            const std::size_t l = lineEnd(t, f);
            out.defaultText = t.substr(f, l - f);
            pos = l;
        }
    }
    const std::size_t restStart = skipSpaces(t, pos);
    out.rest = t.substr(restStart, lineEnd(t, restStart) - restStart);
    return true;
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void checkName(const std::string& name, int32_t lineNumber) {
    if (!Scripting::Binder::isValidJSInputName(name.c_str()))
        throw Exception("Invalid value name '" + name + "' at line: " + std::to_string(lineNumber));
}

}  // namespace

void ScriptTokenizer::addValuesToMap(InputOutputTypes& types) const {
    const std::string& source = *source_;
    int32_t lineNumber = 0;
    std::size_t start = 0;
    // The bound is inclusive, so an empty source or one ending in a line feed gets a last, empty
    // line; the break below ends the loop.
    while (start <= source.size()) {
        std::size_t feed = source.find('\n', start);
        std::size_t stop = feed == std::string::npos ? source.size() : feed;
        ++lineNumber;
        const std::string line = source.substr(start, stop - start);
        // The keyword counts wherever it stands in the line, and the three tests are independent,
        // so one line can feed several of them.
        if (std::size_t at = line.find(ScriptKeywords::INPUT); at != std::string::npos)
            parseLine(LineType::Input, line, types.inputs, at, lineNumber);
        if (std::size_t at = line.find(ScriptKeywords::OUTPUT); at != std::string::npos)
            parseLine(LineType::Output, line, types.outputs, at, lineNumber);
        if (std::size_t at = line.find(ScriptKeywords::UI); at != std::string::npos)
            parseUI(line, types.inputs, at, lineNumber);
        if (feed == std::string::npos)
            break;
        start = feed + 1;
    }
}

void ScriptTokenizer::parseLine(LineType type, const std::string& line, TypesInfo& info, std::size_t keywordPosition,
                                int32_t lineNumber) const {
    const std::string_view keyword = type == LineType::Input ? ScriptKeywords::INPUT : ScriptKeywords::OUTPUT;
    const std::string text = line.substr(std::min(line.size(), keywordPosition + keyword.size()));

    // Must come first: matchValue would also accept " function f(int a) g", as type "function"
    // with the name "f".
    if (FunctionMatch function; matchFunction(text, function)) {
        checkName(function.name, lineNumber);
        if (info.values.count(function.name))
            throw Exception("variable '" + function.name + "', already here.\n");
        TypeValue& entry = info.values[function.name];
        info.names.push_back(function.name);
        // The keyword is kept as the script spells it, hence the comparison in upper case.
        entry.kind = upper(function.keyword) == "EXECUTION" ? TypeValue::Execution : TypeValue::Function;
        entry.functionName = function.functionName;
        const std::string arguments = trim(function.arguments);
        if (arguments.empty())
            return;
        std::size_t from = 0;
        while (from <= arguments.size()) {
            std::size_t comma = arguments.find(',', from);
            std::size_t to = comma == std::string::npos ? arguments.size() : comma;
            // "float a, int b" gives types "float", "int" and names "a", "b". A zero-length piece,
            // as after a trailing comma, is skipped; a piece without a space gets an empty name,
            // so both lists stay equally long.
            if (to > from) {
                const std::string piece = trim(arguments.substr(from, to - from));
                std::size_t space = piece.find(' ');
                entry.argumentTypes.push_back(piece.substr(0, space));
                entry.argumentNames.push_back(space == std::string::npos ? std::string() : piece.substr(space + 1));
            }
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        return;
    }

    ValueMatch value;
    if (!matchValue(text, value))
        return;
    const std::string standard = updateStandardName(value.type);
    checkName(value.name, lineNumber);
    // Repeating a value with the same standard type is harmless: the first default and annotation
    // stay and nothing is added. Functions, by contrast, reject every repeated name.
    if (auto existing = info.values.find(value.name); existing != info.values.end()) {
        if (existing->second.standardType == standard)
            return;
        throw Exception("variable '" + value.name + "', already here with type '" + existing->second.standardType +
                        "' but not '" + value.type + "'\n");
    }
    std::string annotation = value.rest;
    std::string defaultValue;
    if (!value.defaultText.empty()) {
        std::size_t consumed = 0;
        // "0.5 {x}" gives the default "0.5" with 4 characters consumed, leaving "{x}" as
        // annotation. parseString can throw, so this runs before the map entry exists and a bad
        // default leaves no half-filled one.
        defaultValue = ScriptValue::parseString(value.defaultText, consumed);
        annotation = trim(value.defaultText.substr(consumed));
    }
    TypeValue& entry = info.values[value.name];
    // Catches "execution run", which has no parentheses and so arrives here with "execution" as
    // its type.
    entry.kind = upper(standard) == "EXECUTION" ? TypeValue::Execution : TypeValue::Value;
    entry.standardType = standard;
    entry.declaredType = value.type;
    entry.defaultValue = std::move(defaultValue);
    info.uiEntries.emplace_back(value.name, std::move(annotation));
    info.names.push_back(value.name);
}

void ScriptTokenizer::parseUI(const std::string& line, TypesInfo& info, std::size_t keywordPosition,
                              int32_t lineNumber) const {
    // Everything after the spaces is kept unparsed. The empty name sets the entry apart from those
    // of value declarations, and its place in uiEntries keeps the source order.
    std::size_t i = keywordPosition + ScriptKeywords::UI.size();
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (i >= line.size())
        throw Exception("Empty @ui field at line: " + std::to_string(lineNumber));
    info.uiEntries.emplace_back(std::string(), line.substr(i));
}

std::string ScriptTokenizer::updateStandardName(const std::string& typeName) {
    static const std::unordered_map<std::string_view, std::string_view> STANDARD{
        {"float", "Value.FloatValue"},
        {"int", "Value.IntValue"},
        {"bool", "Value.BoolValue"},
        {"vec2", "Value.Vec2Value"},
        {"vec3", "Value.Vec3Value"},
        {"vec4", "Value.Vec4Value"},
        {"mat2", "Value.Mat2Value"},
        {"mat3", "Value.Mat3Value"},
        {"mat4", "Value.Mat4Value"},
        {"quat", "Value.QuatValue"},
        {"string", "Value.StringValue"},
        {"float[]", "Value.FloatArrayValue"},
        {"bool[]", "Value.BoolArrayValue"},
        {"int[]", "Value.IntArrayValue"},
        {"vec2[]", "Value.Vec2ArrayValue"},
        {"vec3[]", "Value.Vec3ArrayValue"},
        {"vec4[]", "Value.Vec4ArrayValue"},
        {"mat2[]", "Value.Mat2ArrayValue"},
        {"mat3[]", "Value.Mat3ArrayValue"},
        {"mat4[]", "Value.Mat4ArrayValue"},
        {"string[]", "Value.StringArrayValue"},
        {"Object[]", "Value.SerializableArrayValue"},
    };
    // Lookup is case-sensitive. A list type outside the table, such as "Foo[]", becomes the
    // serializable array, a bare "[]" is too short for that, and other names pass through
    // unchanged.
    if (auto found = STANDARD.find(typeName); found != STANDARD.end())
        return std::string(found->second);
    if (typeName.size() >= 3 && typeName.ends_with("[]"))
        return "Value.SerializableArrayValue";
    return typeName;
}

std::string_view ScriptTokenizer::resolveInputTypeName(std::string_view typeName) {
    // This name is mapped before the factory is asked. Without a current context the argument's
    // own view comes back, so the caller must copy the result before that text goes away.
    if (typeName == "Component.MeshVisual")
        return "Component.BaseMeshVisual";
    DiorelContext* context = DiorelContext::current();
    return context ? context->getFactory().resolveAlias(typeName) : typeName;
}

}  // namespace BV::Diorel
