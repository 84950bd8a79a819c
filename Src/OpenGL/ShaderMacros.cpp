// The "#macro" preprocessor of shader text. The macro table holds views into the text given
// to customPreprocessor; nested expansions work on a copy of it and define nothing.

#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/ShaderUtils.h"

namespace BV::ShaderUtils {

namespace {

// Upper limit on the source text quoted in an exception message; a shorter rest of the text is
// quoted to its end.
constexpr std::size_t QUOTED_CONTEXT = 300;
// Far beyond any real nesting: only a macro that uses itself gets there.
constexpr int MAX_NESTING = 64;

// Entry i of `names`, `parameters` and `bodies` describes one macro, so the three must grow
// together, as they do in define(). The entries are views that own nothing: the top-level text has
// to outlive the table and the copies nested expanders take of it.
struct MacroTable {
    MacroTable() {
        names.reserve(16);
        parameters.reserve(16);
        bodies.reserve(16);
        firstCharacters.reserve(16);
        firstCharacters.push_back('#');
    }
    // Names may repeat. The lookup in tryUse() starts at index 0, so the earliest definition of a
    // name wins.
    std::vector<std::string_view> names;
    // A "()" list is stored as one empty parameter, not as an empty vector.
    std::vector<std::vector<std::string_view>> parameters;
    std::vector<std::string_view> bodies;
    // A set of the characters worth stopping at, which lets run() step over the others without
    // searching `names`. '#' is in it from the start so that "#macro" is noticed while no macro is
    // known yet.
    std::string firstCharacters;
};

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Past blanks, line breaks and comments.
std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        if (isBlank(text[at])) {
            ++at;
        } else if (text.compare(at, 2, "//") == 0) {
            // Stops on the line feed, which the blank branch then consumes.
            const std::size_t end = text.find('\n', at);
            at = end == std::string_view::npos ? text.size() : end;
        } else if (text.compare(at, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", at + 2);
            at = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    return at;
}

// Whether the `length` characters at `at` have no word character on either side.
bool standsAlone(std::string_view text, std::size_t at, std::size_t length) {
    if (at > 0 && isWordCharacter(text[at - 1]))
        return false;
    // The end of the text counts as a boundary. With a length of 0 the test is about the gap
    // before `at`: both its neighbours must be non-word characters.
    const std::size_t after = at + length;
    return after >= text.size() || !isWordCharacter(text[after]);
}

// An empty word is refused because it would compare equal at any position.
bool wordAt(std::string_view text, std::size_t at, std::string_view word) {
    return !word.empty() && text.compare(at, word.size(), word) == 0 && standsAlone(text, at, word.size());
}

// An empty parameter (a "()" list) stands at every gap between non-word characters of the
// body. It takes only an empty argument there: any other would be spliced all through the
// body, so a "()" macro given an argument leaves its body as it is.
bool parameterAt(std::string_view body, std::size_t at, std::string_view parameter, std::string_view argument) {
    if (parameter.empty())
        return argument.empty() && standsAlone(body, at, 0);
    return wordAt(body, at, parameter);
}

// Drops a "##" that touches the end of the parameter just replaced; one with a blank in between
// stays in the text.
std::string_view withoutLeadingJoin(std::string_view piece) {
    return piece.starts_with("##") ? piece.substr(2) : piece;
}

// One scan over one text. The top-level instance collects definitions and expands uses; each use
// is then expanded by a nested instance running on the substituted body. `text` is held as a view
// and must stay alive until run() returns.
class Expander {
public:
    Expander(std::string_view text, const MacroTable* enclosing, int nesting)
        : text_(text), topLevel_(enclosing == nullptr), nesting_(nesting) {
        if (enclosing)
            table_ = *enclosing;
        // The top level has nesting 0, so 64 nested levels are accepted and the next one throws.
        // That turns endless self-expansion into an exception instead of a stack overflow.
        if (nesting_ > MAX_NESTING)
            throw Exception("Macro expansion nested too deep: a macro uses itself");
    }

    // `at` is the scan position and `copied` the start of the text not yet in `result`.
    // Passed-over text is appended in one piece when a definition or use is met, or at the end, so
    // both helpers must move `copied` past what they consume.
    std::string run() {
        std::string result;
        result.reserve(text_.size());
        std::size_t copied = 0, at = 0;
        while (at < text_.size()) {
            const char c = text_[at];
            // Comments are skipped before the macro lookup: a name inside one is not expanded, yet
            // the comment itself still reaches the result because `copied` stays behind.
            if (text_.compare(at, 2, "//") == 0) {
                const std::size_t end = text_.find('\n', at);
                at = end == std::string_view::npos ? text_.size() : end;
                continue;
            }
            if (text_.compare(at, 2, "/*") == 0) {
                const std::size_t end = text_.find("*/", at + 2);
                at = end == std::string_view::npos ? text_.size() : end + 2;
                continue;
            }
            if (table_.firstCharacters.find(c) == std::string::npos) {
                ++at;
                continue;
            }
            // A nested instance does not take this branch, so a "#macro" that turns up in expanded
            // text defines nothing.
            if (topLevel_ && c == '#') {
                if (text_.compare(at, 6, "#macro") == 0)
                    at = define(at, copied, result);
                else
                    ++at;
                continue;
            }
            at = tryUse(at, copied, result);
        }
        result.append(text_.substr(copied));
        return result;
    }

private:
    std::string quoted(std::size_t from) const { return std::string(text_.substr(from, QUOTED_CONTEXT)); }

    // At "#macro": records the macro and drops its block; returns where scanning goes on.
    std::size_t define(std::size_t at, std::size_t& copied, std::string& result) {
        // The line feed before "#macro" goes with the block, while the one after "#endmacro"
        // stays: "a", the block and "b" on successive lines become "a" and "b" on two lines.
        // Comparing with `copied` keeps the index valid at the start of the text and avoids taking
        // back text already handled.
        std::size_t end = at;
        if (end > copied && text_[end - 1] == '\n')
            --end;
        result.append(text_.substr(copied, end - copied));

        const std::size_t nameStart = skipSpace(text_, at + 6);
        std::size_t nameEnd = nameStart;
        // The name ends at '(', a character with code 1 to 32, or a comment. The unsigned casts
        // keep bytes from 128 up in the name where char is signed, since they would otherwise be
        // negative.
        while (nameEnd < text_.size() && text_[nameEnd] != '(' &&
               !(static_cast<unsigned char>(text_[nameEnd]) >= 1 && static_cast<unsigned char>(text_[nameEnd]) <= 32) &&
               text_.compare(nameEnd, 2, "//") != 0 && text_.compare(nameEnd, 2, "/*") != 0)
            ++nameEnd;
        const std::string_view name = text_.substr(nameStart, nameEnd - nameStart);
        if (name.empty())
            throw Exception("Invalid #macro declaration syntax! No name found:\n" + quoted(nameStart));

        std::size_t cursor = skipSpace(text_, nameEnd);
        if (cursor >= text_.size() || text_[cursor] != '(')
            throw Exception("Invalid #macro declaration syntax! No '(' found:\n" + quoted(nameStart));
        std::vector<std::string_view> parameters;
        // `cursor` stands on '(' and then on each separator, and every pass reads the parameter
        // after it. "(a, b)" gives "a" and "b"; "()" still makes one pass and gives one empty
        // parameter.
        while (text_[cursor] != ')') {
            const std::size_t start = skipSpace(text_, cursor + 1);
            const std::size_t stop = text_.find_first_of(",)", start);
            if (stop == std::string_view::npos)
                throw Exception("Invalid #macro declaration syntax! No ')' found:\n" + quoted(nameStart));
            parameters.push_back(text_.substr(start, stop - start));
            cursor = stop;
        }

        // The rest of the header line after ')' is dropped; the body starts on the next line.
        const std::size_t headerEnd = text_.find('\n', cursor);
        if (headerEnd == std::string_view::npos)
            throw Exception("Missing #endmacro!");
        const std::size_t bodyStart = headerEnd + 1;
        std::size_t line = bodyStart, endmacro = std::string_view::npos;
        while (line < text_.size()) {
            // May cross several lines, so an "#endmacro" in a comment that begins a line is not
            // taken for the end of the block. Otherwise "#endmacro" counts only as the first thing
            // on its line.
            const std::size_t first = skipSpace(text_, line);
            if (first >= text_.size())
                break;
            if (text_.compare(first, 9, "#endmacro") == 0) {
                endmacro = first;
                break;
            }
            const std::size_t next = text_.find('\n', first);
            if (next == std::string_view::npos)
                break;
            line = next + 1;
        }
        if (endmacro == std::string_view::npos)
            throw Exception("Missing #endmacro!");
        std::size_t bodyEnd = std::max(endmacro, bodyStart);
        // Without its last line feed the body can be used in the middle of a line without breaking
        // it.
        if (bodyEnd > bodyStart && text_[bodyEnd - 1] == '\n')
            --bodyEnd;

        table_.names.push_back(name);
        if (table_.firstCharacters.find(name.front()) == std::string::npos)
            table_.firstCharacters.push_back(name.front());
        table_.parameters.push_back(std::move(parameters));
        table_.bodies.push_back(text_.substr(bodyStart, bodyEnd - bodyStart));

        const std::size_t lineEnd = text_.find('\n', endmacro);
        // Copying resumes at the line feed itself but scanning after it. Anything else on the
        // "#endmacro" line is lost.
        copied = lineEnd == std::string_view::npos ? text_.size() : lineEnd;
        return lineEnd == std::string_view::npos ? text_.size() : lineEnd + 1;
    }

    // A use of the first macro named at `at`, replaced by its expansion; otherwise the
    // character is passed over.
    std::size_t tryUse(std::size_t at, std::size_t& copied, std::string& result) {
        // Only definitions already passed are in the table, so a use above its "#macro" stays as
        // written. Names match as whole words: "ADD" is not found in "ADDED".
        std::size_t macro = 0;
        while (macro < table_.names.size() && !wordAt(text_, at, table_.names[macro]))
            ++macro;
        if (macro == table_.names.size())
            return at + 1;
        std::size_t cursor = skipSpace(text_, at + table_.names[macro].size());
        if (cursor >= text_.size() || text_[cursor] != '(')
            return at + 1;  // the name alone is no use

        std::vector<std::string_view> arguments;
        while (cursor < text_.size() && text_[cursor] != ')') {
            const std::size_t start = skipSpace(text_, cursor + 1);
            std::size_t stop = start;
            int depth = 0;
            // Commas split arguments only outside nested round brackets: "F(vec2(1, 2), x)" gives
            // "vec2(1, 2)" and "x". Square and curly brackets are not counted.
            for (; stop < text_.size(); ++stop) {
                const char c = text_[stop];
                if (c == '(') {
                    ++depth;
                } else if (c == ')') {
                    if (depth == 0)
                        break;
                    --depth;
                } else if (c == ',' && depth == 0) {
                    break;
                }
            }
            arguments.push_back(text_.substr(start, stop - start));
            cursor = stop;
        }
        // An unclosed list has driven `cursor` to the end of the text, which is also what ended
        // the loop above.
        if (cursor >= text_.size())
            throw Exception("Missing closing bracket in macro invocation:\n" + quoted(at));
        const std::vector<std::string_view>& parameters = table_.parameters[macro];
        // "F()" carries one empty argument, so it fits a "()" macro and equally a macro with one
        // parameter, which is then replaced by nothing.
        if (arguments.size() != parameters.size())
            throw Exception(
                "Incorrect number of arguments to macro: " + std::string(text_.substr(at, cursor + 1 - at)) +
                "! Expected number of arguments: " + std::to_string(parameters.size()));

        result.append(text_.substr(copied, at - copied));
        // This string must be a named local: the nested expander only views it. Arguments are
        // expanded there too, as part of the substituted body, and so are names formed by "##".
        const std::string substituted = substitute(table_.bodies[macro], parameters, arguments);
        result += Expander(substituted, &table_, nesting_ + 1).run();
        copied = cursor + 1;
        return copied;
    }

    // Replaces parameters in a single pass and does not search inserted arguments again: with
    // parameters a, b and arguments b, a, the body "a-b" becomes "b-a". For name = foo,
    // "v_##name##_x" gives "v_", "foo" and "_x", hence "v_foo_x".
    static std::string substitute(std::string_view body, const std::vector<std::string_view>& parameters,
                                  const std::vector<std::string_view>& arguments) {
        std::string out;
        out.reserve(body.size());
        std::size_t last = 0, at = 0;
        while (at < body.size()) {
            std::size_t matched = 0;
            while (matched < parameters.size() && !parameterAt(body, at, parameters[matched], arguments[matched]))
                ++matched;
            if (matched == parameters.size()) {
                ++at;
                continue;
            }
            std::string_view piece = withoutLeadingJoin(body.substr(last, at - last));
            if (piece.ends_with("##"))
                piece.remove_suffix(2);
            out.append(piece);
            out.append(arguments[matched]);
            last = at + parameters[matched].size();
            // An empty parameter has no length, so the scan must step on by itself or it would
            // match the same gap forever. `last` stays at the gap, and the character stepped over
            // is copied with the next piece.
            at = parameters[matched].empty() ? at + 1 : last;
        }
        out.append(withoutLeadingJoin(body.substr(last)));
        return out;
    }

    std::string_view text_;
    bool topLevel_;
    int nesting_;
    MacroTable table_;
};

}  // namespace

// The result owns its characters, so no view into `text` outlives the call. Text without macros
// comes back unchanged.
std::string customPreprocessor(const std::string& text) { return Expander(text, nullptr, 0).run(); }

}  // namespace BV::ShaderUtils
