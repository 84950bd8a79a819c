/*
 * Expands a GLSL source into one text: it follows #include, drops branches whose conditions are
 * false and copies the other lines, macro definitions included, without substituting macros. The
 * public preprocessShader resets the per-run state, loads the macros and hands over to the private
 * overload, which walks one file and calls itself for each include. The nested calls share macros,
 * open groups and one output through State. If an older-version shader turns out not to pull in
 * the required include, that line is inserted and the expansion starts again from scratch.
 */
#include "Src/OpenGL/internal/GLSLPreprocessor.h"

#include "Src/OpenGL/ShaderUtils.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/StringFormat.h"
#include "Src/Common/IO/File.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_set>

namespace BV {

namespace {

constexpr std::int64_t NO_VALUE = ExpressionEvaluator::NO_VALUE;
// Being the largest int, it lets std::min(skipLevel, depth) start a skip when none is open and
// keep an outer one when there is.
constexpr int UNSET = std::numeric_limits<int>::max();  // skip level "unset": above every depth
constexpr std::string_view REQUIRED_INCLUDE = "#include <required.glsl>";

bool isBlank(unsigned char c) { return c >= 1 && c <= 32; }

const char* findLineFeed(const char* position, const char* end) {
    while (position < end && *position != '\n')
        ++position;
    return position;
}

// The next word: after blanks, line breaks and comments, up to a blank, "(",
// a comment or the end.
std::string_view nextWord(const char*& position, const char* end) {
    position = skipBlanksAndComments(position, end);
    const char* start = position;
    while (position < end) {
        const unsigned char c = static_cast<unsigned char>(*position);
        // The stop at "(" splits "#if(A)" into "if" and "(A)", and lets #define tell "F(x)" from
        // "F (x)" by the character left at position.
        if (isBlank(c) || c == '(' || c == '\0')
            break;
        if (c == '/' && position + 1 < end && (position[1] == '/' || position[1] == '*'))
            break;
        ++position;
    }
    return std::string_view(start, position - start);
}

// The rest of the line: after blanks and tabs, up to a line break, a "//"
// comment or the end; "/*" comments inside are passed over whole.
std::string_view restOfLine(const char*& position, const char* end) {
    while (position < end && (*position == ' ' || *position == '\t'))
        ++position;
    const char* start = position;
    while (position < end && *position != '\n' && *position != '\r') {
        if (position[0] == '/' && position + 1 < end && position[1] == '/')
            break;
        // The comment's text stays in the returned view, and a "//" inside it does not end the
        // line. A comment that spans lines carries the result past the line break.
        if (position[0] == '/' && position + 1 < end && position[1] == '*') {
            const char* close = position + 2;
            while (close + 1 < end && !(close[0] == '*' && close[1] == '/'))
                ++close;
            position = close + 1 < end ? close + 2 : end;
            continue;
        }
        ++position;
    }
    return std::string_view(start, position - start);
}

// Include names a shader may give: inside the shader folders only.
bool isConfinedIncludeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // Checks whole segments, the last included: "lib/../a.glsl" gives "lib", ".." and "a.glsl" and
    // is refused, while "..a.glsl" is a plain name and passes.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos)
            slash = name.size();
        if (name.substr(start, slash - start) == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

}  // namespace

// includeCache is kept between runs. The other containers are cleared or replaced when the next
// run starts, so what an exception leaves behind does not reach it.
struct GLSLPreprocessor::State {
    ExpressionEvaluator evaluator;
    std::string output;
    // Both views point into the text being expanded, so entries must not be used after the run
    // that added them.
    std::map<std::string_view, std::string_view> pendingAliases;  // value text -> defined name
    // One entry for each open group, across nested files: 1 once a branch has been taken or #else
    // reached, 0 before that.
    std::vector<std::uint8_t> groupStack;
    Defines macros;
    std::unordered_map<std::string, std::string> includeCache;
    std::unordered_set<std::string> onceSet;
    bool requiredIncluded = false;
    std::vector<std::string> includeChain;  // files being expanded, to refuse cycles
};

GLSLPreprocessor::GLSLPreprocessor(const GLShaderProfile& profile) : state_(std::make_unique<State>()) {
    auto add = [this](std::string_view name, std::int64_t value) { predefined_.emplace(name, value); };
    add("true", 1);
    add("false", 0);
    if (profile.isES)
        add("GL_ES", 1);
    add("__VERSION__", profile.isES ? 100 : 120);
    add("VL_GL_FRAGMENT_PRECISION_HIGH", profile.fragmentHighPrecision ? 1 : 0);
    if (profile.isES && profile.fragmentHighPrecision)
        add("GL_FRAGMENT_PRECISION_HIGH", 1);
    // A missing extension gets no entry at all: a name defined as 0 would still make #ifdef true.
    const std::pair<bool, std::string_view> flags[] = {
        {profile.shaderFramebufferFetchEXT, "GL_EXT_shader_framebuffer_fetch"},
        {profile.shaderFramebufferFetchARM, "GL_ARM_shader_framebuffer_fetch"},
        {profile.standardDerivatives, "GL_OES_standard_derivatives"},
        {profile.shaderTextureLodEXT, "GL_EXT_shader_texture_lod"},
        {profile.shaderTextureLodARB, "GL_ARB_shader_texture_lod"},
        {profile.drawInstancedARB, "GL_ARB_draw_instanced"},
        {profile.drawInstancedEXT, "GL_EXT_draw_instanced"},
        {profile.clipCullDistanceEXT, "GL_EXT_clip_cull_distance"},
        {profile.clipDistanceAPPLE, "GL_APPLE_clip_distance"},
    };
    for (auto [present, name] : flags)
        if (present)
            add(name, 1);
}

GLSLPreprocessor::~GLSLPreprocessor() = default;

// The result refers to the shared output string, which the next call overwrites. Do not pass it
// back in as source: the output is cleared before the source is read.
const std::string& GLSLPreprocessor::preprocessShader(const std::string& source, const Defines& defines,
                                                      bool skipRequiredInclude) {
    State& s = *state_;
    s.output.clear();
    s.pendingAliases.clear();
    s.groupStack.clear();
    s.onceSet.clear();
    s.includeChain.clear();
    s.macros = defines;
    // Predefined values go in last and replace a caller's define of the same name.
    for (const auto& [name, value] : predefined_)
        s.macros[name] = value;
    s.requiredIncluded = false;

    preprocessShader(source, std::string());

    auto version = s.macros.find("__VERSION__");
    const std::int64_t versionValue = version != s.macros.end() ? version->second : 0;
    // The version is read after the walk, so a #version in the source counts. The text search also
    // finds an include line in a skipped branch, which leaves requiredIncluded false.
    if (!s.requiredIncluded && !skipRequiredInclude && versionValue < 300 &&
        source.find(REQUIRED_INCLUDE) == std::string::npos) {
        std::string withRequired = source;
        // The last line the render back end injects; the required include goes after it.
        const std::string_view marker = ShaderUtils::lastInjectedDefineLine();
        std::size_t insertAt = marker.empty() ? std::string::npos : source.find(marker);
        if (insertAt != std::string::npos) {
            insertAt += marker.size();
        } else {
            // No marker: after a leading #version line, else at the start.
            const std::size_t versionAt = source.find("#version");
            // The include has to go below #version, which GLSL wants first. In "#version 120" plus
            // a line feed, lineEnd is 12 and insertAt 13; without the line feed, one is appended
            // and insertAt still becomes 13.
            insertAt = 0;
            if (versionAt != std::string::npos && source.find_first_not_of(" \t\r\n") == versionAt) {
                const std::size_t lineEnd = source.find('\n', versionAt);
                insertAt = lineEnd == std::string::npos ? source.size() : lineEnd + 1;
                if (lineEnd == std::string::npos)
                    withRequired += '\n', ++insertAt;
            }
        }
        withRequired.insert(std::min(insertAt, withRequired.size()), std::string(REQUIRED_INCLUDE) + "\n");
        // Passing true rules out a third walk. The result lives in State, so it outlives
        // withRequired.
        return preprocessShader(withRequired, defines, true);
    }
    return s.output;
}

// Expands one file into the shared output. depth and skipLevel are local: an include is followed
// only in active code, so its file starts unskipped.
void GLSLPreprocessor::preprocessShader(const std::string& source, const std::string& fileName) {
    State& s = *state_;
    const char* position = source.data();
    const char* const end = position + source.size();
    int depth = 0;
    // The depth of the outermost group being skipped. In "#if 0, #if 1, #endif, #else" the first
    // line sets it to 1, the inner group only moves depth to 2 and back, and #else finds it equal
    // to depth 1 and clears it.
    int skipLevel = UNSET;
    // Groups below this index belong to including files; this file may neither continue nor close
    // them.
    const std::size_t groupBase = s.groupStack.size();
    auto active = [&] { return skipLevel == UNSET || depth < skipLevel; };
    auto requireOwnGroup = [&](const char* directive, const char* afterWord) {
        if (s.groupStack.size() <= groupBase)
            throw Exception(std::string("Preprocessor error: ") + directive +
                            " directive found without corresponding #if\n" + std::string(afterWord, end));
    };
    // evaluated is false for a group inside skipped code: it is counted so that its #endif finds a
    // partner, but its condition changes nothing.
    auto openGroup = [&](bool condition, bool evaluated) {
        ++depth;
        if (evaluated && !condition)
            skipLevel = depth;
        s.groupStack.push_back(skipLevel == UNSET ? 1 : 0);
    };

    while (true) {
        position = skipBlanksAndComments(position, end);
        if (position >= end)
            break;
        const char* lineStart = position;
        bool passes = true;
        if (*position == '#') {
            ++position;
            const std::string_view word = nextWord(position, end);
            const char* afterWord = position;
            if (word == "if") {
                const std::string_view expression = restOfLine(position, end);
                if (active())
                    openGroup(s.evaluator.eval(expression, s.macros, false) != 0, true);
                else
                    openGroup(false, false);
                passes = false;
            } else if (word == "ifdef" || word == "ifndef") {
                const std::string_view name = nextWord(position, end);
                if (active()) {
                    const bool known = s.macros.count(name) != 0;
                    openGroup(word == "ifdef" ? known : !known, true);
                } else {
                    openGroup(false, false);
                }
                passes = false;
            } else if (word == "elif") {
                requireOwnGroup("#elif", afterWord);
                const std::string_view expression = restOfLine(position, end);
                // Once a branch was taken, the rest of the group is skipped, and the minimum keeps
                // an enclosing skip in force. Otherwise the expression is evaluated only if no
                // enclosing group is skipped.
                if (s.groupStack.back() == 1) {
                    skipLevel = std::min(skipLevel, depth);
                } else if (skipLevel == UNSET || skipLevel == depth) {
                    if (s.evaluator.eval(expression, s.macros, false) != 0) {
                        if (skipLevel == depth)
                            skipLevel = UNSET;
                        s.groupStack.back() = 1;
                    } else {
                        skipLevel = std::min(skipLevel, depth);
                    }
                }
                passes = false;
            } else if (word == "else") {
                requireOwnGroup("#else", afterWord);
                if (s.groupStack.back() == 1) {
                    skipLevel = std::min(skipLevel, depth);
                } else {
                    if (skipLevel == depth)
                        skipLevel = UNSET;
                    s.groupStack.back() = 1;
                }
                passes = false;
            } else if (word == "endif") {
                requireOwnGroup("#endif", afterWord);
                if (skipLevel == depth)
                    skipLevel = UNSET;
                --depth;
                s.groupStack.pop_back();
                passes = false;
            } else if (word == "define") {
                // The #define line itself is still copied to the output; the value recorded here
                // serves the conditions.
                if (active()) {
                    const std::string_view name = nextWord(position, end);
                    if (!name.empty() && position < end && *position == '(') {
                        s.macros.emplace(name, 1);
                    } else {
                        const std::string_view valueText = restOfLine(position, end);
                        if (valueText.empty() || valueText.front() == '/') {
                            s.macros.emplace(name, 1);
                        } else {
                            const std::int64_t value = s.evaluator.eval(valueText, s.macros, true);
                            s.macros.emplace(name, value);
                            if (value == NO_VALUE) {
                                s.pendingAliases.emplace(valueText, name);
                            } else if (!s.pendingAliases.empty()) {
                                // Names defined as this one before it had a value get it now.
                                std::vector<std::pair<std::string_view, std::int64_t>> resolving{{name, value}};
                                // After "#define X A", "#define A B" and then "#define B 2", the
                                // pending entries map A to X and B to A. Resolving B sets A to 2
                                // and queues A, which sets X to 2. Each match is erased, so the
                                // loop ends.
                                while (!resolving.empty()) {
                                    auto [resolved, resolvedValue] = resolving.back();
                                    resolving.pop_back();
                                    auto alias = s.pendingAliases.find(resolved);
                                    if (alias == s.pendingAliases.end())
                                        continue;
                                    auto target = s.macros.find(alias->second);
                                    if (target != s.macros.end() && target->second == NO_VALUE) {
                                        target->second = resolvedValue;
                                        resolving.emplace_back(alias->second, resolvedValue);
                                    }
                                    s.pendingAliases.erase(alias);
                                }
                            }
                        }
                    }
                }
            } else if (word == "undef") {
                if (active())
                    s.macros.erase(nextWord(position, end));
            } else if (word == "version") {
                while (position < end && (*position == ' ' || *position == '\t'))
                    ++position;
                const std::string digits(position, std::min<std::size_t>(3, end - position));
                // The number must start right there: no line break, no sign.
                if (digits.empty() || digits[0] < '0' || digits[0] > '9')
                    throw std::invalid_argument("stoi");
                s.macros["__VERSION__"] = std::stoi(digits);
            } else if (word == "pragma") {
                const char* afterPragma = position;
                if (nextWord(afterPragma, end) == "once") {
                    position = afterPragma;
                    // Records the name the file was included by; the include branch below then
                    // passes over it for the rest of this run.
                    s.onceSet.insert(fileName);
                    passes = false;
                }
            } else if (word == "include") {
                passes = false;
                if (active()) {
                    position = skipBlanksAndComments(position, end);
                    if (position >= end || *position != '<') {
                        const char* lineEnd = findLineFeed(std::min(position, end), end);
                        throw Exception(
                            "Preprocessor error: invalid #include directive. Correct syntax is '#include <file>', "
                            "but got: " +
                            std::string(lineStart, lineEnd));
                    }
                    const char* nameStart = ++position;
                    while (position < end && *position != '>')
                        ++position;
                    const std::string name(nameStart, position);
                    if (position < end)
                        ++position;
                    if (!s.onceSet.count(name)) {
                        if (name == "required.glsl" || name == "required2.glsl")
                            s.requiredIncluded = true;
                        if (std::find(s.includeChain.begin(), s.includeChain.end(), name) != s.includeChain.end())
                            throw Exception("Preprocessor error: recursive #include of " + name);
                        // The reference stays valid while nested includes add entries, because
                        // unordered_map does not move its elements.
                        const std::string& text = getIncludeSource(name);
                        s.includeChain.push_back(name);
                        preprocessShader(text, name);
                        s.includeChain.pop_back();
                    }
                }
            }
        }
        // Searches from position, not lineStart, because a directive may have read past a line
        // break inside a comment.
        const char* lineEnd = findLineFeed(std::min(position, end), end);
        if (passes && active()) {
            // A line ending in a backslash continues on the next one.
            const char* last = lineEnd;
            // Trailing blanks and the carriage return of a CRLF line end are ignored when looking
            // for the backslash. "a + \" followed by "b" comes out on one line, joined by a space.
            while (last > lineStart && (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\r'))
                --last;
            if (last > lineStart && last[-1] == '\\') {
                s.output.append(lineStart, last - 1);
                s.output += ' ';
            } else {
                s.output.append(lineStart, lineEnd < end ? lineEnd + 1 : end);
            }
        }
        position = lineEnd < end ? lineEnd + 1 : end;
    }
    if (s.groupStack.size() > groupBase)
        throw Exception("Preprocessor error: end of file reached searching for #endif");
    // Keeps an included file without a final line feed from joining the text that follows the
    // #include.
    s.output += '\n';
}

std::optional<std::string> GLSLPreprocessor::readCoreResource(const std::string& resourcePath) {
    std::optional<IO::File> file = IO::File::tryOpenRead(resourcePath, IO::FileOptions::FromBundle);
    if (!file)
        return std::nullopt;
    return file->readAllText();
}

const std::string& GLSLPreprocessor::getIncludeSource(const std::string& name) {
    State& s = *state_;
    // Cached by bare name, so a file changed on disk is not read again by this preprocessor.
    auto cached = s.includeCache.find(name);
    if (cached != s.includeCache.end())
        return cached->second;
    if (isConfinedIncludeName(name)) {
        // The first folder that has the file wins. Folder and name are joined as they are, so a
        // folder must end with its own separator.
        for (const std::string& folder : ShaderUtils::shaderFolders()) {
            if (auto text = includeReader_(folder + name))
                return s.includeCache.emplace(name, std::move(*text)).first->second;
        }
    }
    throw Exception(string_format("Preprocessor error: Can't find include file: %s", name.c_str()));
}

}  // namespace BV
