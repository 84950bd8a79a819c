// "#include" handling of shader sources. System includes (angle brackets) come from the
// render back end's shader folders and are expanded once per process; user includes
// (quotes) are files next to the including one, or, with a leading "~", under the top
// file's folder.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/StringFormat.h"
#include "Src/Common/Utils.h"
#include "Src/OpenGL/ShaderUtils.h"

namespace BV::ShaderUtils {

namespace {

// System includes named here are expanded along with the user includes; the line of any other one
// stays in the text for assembleSystemIncludes.
const std::unordered_set<std::string>& specialIncludes() {
    static const std::unordered_set<std::string> NAMES{"std_texture.glsl"};
    return NAMES;
}
// Lines naming these Metal headers are not treated as includes, so they reach the output unchanged
// and no shader folder is searched for them.
const std::unordered_set<std::string>& ignoredSystemHeaders() {
    static const std::unordered_set<std::string> NAMES{"metal_stdlib", "metal_common", "simd/simd.h"};
    return NAMES;
}

using IncludedSet = std::unordered_set<std::string>;

// Keyed by the name between the angle brackets. For each name, recorded holds the assembly's whole
// included set as it stood after the expansion, so a later hit can mark nested headers as included
// too.
struct SystemIncludeCache {
    std::unordered_map<std::string, std::string> expanded;
    std::unordered_map<std::string, IncludedSet> recorded;
};
SystemIncludeCache& systemCache() {
    static SystemIncludeCache cache;
    return cache;
}
ShaderFolderSource& folderSource() {
    static ShaderFolderSource source = nullptr;
    return source;
}

// The text is written inside call_once and then published by a release store to ready; a reader
// whose acquire load sees true also sees the complete text, without taking a lock.
struct InjectedDefineLine {
    std::once_flag built;
    std::string text;
    std::atomic<bool> ready{false};
};
InjectedDefineLine& injectedDefineLine() {
    static InjectedDefineLine line;
    return line;
}

struct IncludeLine {
    bool system = false;
    std::string name;
};

// Quotes are looked for before angle brackets, and the last quote on the line closes the name. A
// lone quote or bracket makes the line ordinary text; empty quotes give an empty name, which the
// callers treat as ordinary text too.
std::optional<IncludeLine> includeOf(std::string_view line) {
    const std::size_t keyword = line.find("#include");
    if (keyword == std::string_view::npos)
        return std::nullopt;
    const std::size_t comment = line.find("//");
    if (comment != std::string_view::npos && comment < keyword)
        return std::nullopt;
    const std::size_t open = line.find('"');
    if (open != std::string_view::npos) {
        const std::size_t close = line.rfind('"');
        if (close == open)
            return std::nullopt;
        return IncludeLine{false, std::string(line.substr(open + 1, close - open - 1))};
    }
    const std::size_t angle = line.find('<'), closeAngle = line.rfind('>');
    if (angle == std::string_view::npos || closeAngle == std::string_view::npos || closeAngle <= angle)
        return std::nullopt;
    std::string name(line.substr(angle + 1, closeAngle - angle - 1));
    if (ignoredSystemHeaders().contains(name))
        return std::nullopt;
    return IncludeLine{true, std::move(name)};
}

// Each piece keeps its line break, so joining the pieces gives the text back: "a\nb" splits into
// "a\n" and "b". The pieces are views and last only as long as the text.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return lines;
}

// Empty segments and "." are dropped but ".." is kept: "./lib//x/" gives "lib" and "x".
std::vector<std::string> segmentsOf(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string segment = path.substr(start, end - start);
        if (!segment.empty() && segment != ".")
            segments.push_back(std::move(segment));
        start = end + 1;
    }
    return segments;
}

[[noreturn]] void failHome(const std::string& path) {
    throw Exception(
        "std::string BV::ShaderUtils::(anonymous namespace)::getHomeDirectory(const std::string &, std::string): Failed "
        "to extract home path from \"" +
        path + "\"");
}

// The top file's folder, followed by "/", seen from the file at `path` whose folder lies at
// `home` below it.
std::string topFolderOf(const std::string& path, const std::string& home) {
    // The file's own folder with the home's folders taken off its end, when they are there.
    const std::vector<std::string> homeSegments = segmentsOf(Utils::normalizedPath(home));
    // A home with ".." climbs out of the top folder, so its folders cannot simply be taken off the
    // end of the path; the text search below handles it.
    if (std::find(homeSegments.begin(), homeSegments.end(), "..") == homeSegments.end()) {
        // Normalised: the path may still spell "sub/../" or "//".
        std::string folder = Utils::normalizedPath(FileUtils::getFileDirectory(path));
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        bool matches = true;
        // Compares from the innermost folder outwards. For shaders/lib/a.glsl with home ./lib,
        // "lib" matches and comes off, leaving shaders/ as the top folder. A home without segments
        // takes nothing off, so the file's own folder is the answer.
        for (auto segment = homeSegments.rbegin(); segment != homeSegments.rend() && matches; ++segment) {
            const std::size_t slash = folder.rfind('/');
            const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
            matches = last == *segment;
            folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
        }
        if (matches)
            return folder + "/";
    }
    // Otherwise where the home's text sits in the path.
    std::size_t at = path.find(home);
    // Also tries the home without its first character: ./../lib does not occur in
    // shaders/../lib/a.glsl, but /../lib does, which gives shaders/.
    if (at == std::string::npos && !home.empty())
        at = path.find(home.substr(1));
    if (at == std::string::npos)
        failHome(path);
    return path.substr(0, at) + "/";
}

struct ResolvedInclude {
    std::string path;      // what is opened
    std::string home;      // the home of the included file
    std::string reported;  // relative to the top file's folder
    std::string key;       // one spelling per file, for skipping duplicates and finding cycles
};

// A leading "~" restarts from the top folder: from shaders/lib/a.glsl with home ./lib, the name
// ~common/b.glsl opens shaders/common/b.glsl, whereas common/b.glsl opens
// shaders/lib/common/b.glsl.
ResolvedInclude resolve(const std::string& includingPath, const std::string& home, std::string name) {
    const bool fromTop = name.starts_with("~");
    if (fromTop)
        name.erase(0, 1);
    const std::string base = fromTop ? topFolderOf(includingPath, home) : FileUtils::getFileDirectory(includingPath);
    // Initialised, not assigned: GCC 12 takes assigning "." for an overlapping copy.
    const std::string newHome = fromTop ? std::string(".") : home;
    // Only the folders are normalised: the name is kept as the include line spells it.
    ResolvedInclude resolved;
    resolved.path = Utils::normalizedPath(base) + "/" + name;
    // The home grows by the folders in the name, which topFolderOf later takes off again to get
    // back to the top folder.
    resolved.home = Utils::normalizedPath(newHome) + "/" + FileUtils::getFileDirectory(name);
    resolved.reported = Utils::normalizedPath(newHome) + "/" + name;
    resolved.key = Utils::normalizedPath(resolved.path);
    return resolved;
}

// State shared by every level of one assembling run. The included set holds normalised paths for
// user files and bare names for system ones and only grows, while active shrinks again as each
// file is finished.
struct Assembly {
    IncludedSet included;
    bool skipDuplicates = false;
    bool systemOnly = false;
    // The files being expanded, outermost first: an include of one of them is a cycle.
    std::vector<std::string> active;
};

std::string assemble(Assembly& assembly, const std::string& path, const std::string& text, const std::string& home);

std::string expandSystemInclude(Assembly& assembly, const std::string& home, const IncludeLine& include,
                                std::string_view line) {
    SystemIncludeCache& cache = systemCache();
    if (auto found = cache.expanded.find(include.name); found != cache.expanded.end()) {
        const IncludedSet& recorded = cache.recorded[include.name];
        assembly.included.insert(recorded.begin(), recorded.end());
        return found->second;
    }
    // In the set but not yet in the cache, as when a header includes itself while still being
    // expanded: the line becomes a comment and the recursion ends. The comment keeps the line's
    // own line break, so the next line is unaffected.
    if (assembly.included.contains(include.name))
        return "//SKIPPING " + std::string(line);
    assembly.included.insert(include.name);
    const std::vector<std::string> folders = shaderFolders();
    std::optional<IO::File> file;
    // The first folder that has the file wins, so the order of shaderFolders decides between files
    // of the same name.
    for (const std::string& folder : folders)
        if ((file = IO::File::tryOpenRead(folder + "/" + include.name, IO::FileOptions::FromBundle)))
            break;
    if (!file)
        throw Exception(string_format("Can't find include file: %s", include.name.c_str()));
    std::string replacement = assemble(assembly, file->getPath(), readShaderFile(*file), home);
    cache.expanded.try_emplace(include.name, replacement);
    cache.recorded.try_emplace(include.name, assembly.included);
    return replacement;
}

std::string expandUserInclude(Assembly& assembly, const std::string& path, const std::string& home,
                              const IncludeLine& include, std::string_view line) {
    const ResolvedInclude resolved = resolve(path, home, include.name);
    // Keyed by the normalised path: "common.glsl" seen from lib/ and "lib/common.glsl" seen
    // from the top join their folders differently but are one file, expanded once.
    if (assembly.skipDuplicates && assembly.included.contains(resolved.key))
        return "//SKIPPING " + std::string(line);
    // Without duplicate skipping a file may be included twice in a row, so only files still being
    // expanded count as a cycle. With skipping on, a nested file that includes itself was already
    // turned into a comment above; the top file is not in the included set, so including it throws
    // here either way.
    if (std::find(assembly.active.begin(), assembly.active.end(), resolved.key) != assembly.active.end())
        throw Exception("Shader include cycle: \"" + resolved.path + "\" includes itself");
    assembly.included.insert(resolved.key);
    const IO::File file = IO::File::openRead(resolved.path);
    return assemble(assembly, resolved.path, readShaderFile(file), resolved.home);
}

// Copies the text line by line and puts the expanded file in place of each include line the
// current mode handles. With systemOnly, angle-bracket lines are expanded and quoted ones kept;
// otherwise quoted ones are expanded and angle-bracket ones kept, apart from specialIncludes.
std::string assemble(Assembly& assembly, const std::string& path, const std::string& text, const std::string& home) {
    assembly.active.push_back(Utils::normalizedPath(path));
    std::string result;
    result.reserve(text.size());
    for (std::string_view line : splitLines(text)) {
        const std::optional<IncludeLine> include = includeOf(line);
        if (!include || include->name.empty()) {
            result.append(line);
        } else if (include->system) {
            if (!specialIncludes().contains(include->name) && !assembly.systemOnly)
                result.append(line);
            else
                result += expandSystemInclude(assembly, home, *include, line);
        } else if (assembly.systemOnly) {
            result.append(line);
        } else {
            result += expandUserInclude(assembly, path, home, *include, line);
        }
    }
    assembly.active.pop_back();
    return result;
}

// Each level calls its own copy of the callback: a callback that keeps state by value sees
// only the includes of the file it was handed.
void parseIncludes(const IO::File& file, Common::Callable<void(const std::string&)> callback, const std::string& home,
                   std::vector<std::string>& active) {
    if (!file.isOpen())
        throw Exception(
            "void BV::ShaderUtils::parseShaderIncludes(const BV::IO::File &, Common::Callable<void (const std::string "
            "&)>, const std::string &): Failed to open file \"" +
            file.getPath() + "\"");
    active.push_back(Utils::normalizedPath(file.getPath()));
    // An empty string ends the loop, so this relies on readLine handing back a blank line with its
    // line break still on it.
    for (std::string line = file.readLine(); !line.empty(); line = file.readLine()) {
        const std::optional<IncludeLine> include = includeOf(line);
        if (!include || include->system || include->name.empty())
            continue;
        const ResolvedInclude resolved = resolve(file.getPath(), home, include->name);
        if (std::find(active.begin(), active.end(), resolved.key) != active.end())
            throw Exception("Shader include cycle: \"" + resolved.path + "\" includes itself");
        // Reported before its own includes and again at each repeat, since only cycles are
        // checked: if a includes b and c, and b includes d, the order is b, d, c.
        callback(resolved.reported);
        parseIncludes(IO::File::openRead(resolved.path), callback, resolved.home, active);
    }
    active.pop_back();
}

}  // namespace

ShaderFolderSource setShaderFolderSource(ShaderFolderSource source) { return std::exchange(folderSource(), source); }

std::vector<std::string> shaderFolders() { return folderSource() ? folderSource()() : std::vector<std::string>{}; }

// The first name given stays for the process: after FOO the line is "#define FOO" with a line
// break, and a later BAR changes nothing. Views handed out by lastInjectedDefineLine therefore
// keep pointing at unchanged text.
void setLastInjectedDefineName(std::string_view name) {
    InjectedDefineLine& line = injectedDefineLine();
    std::call_once(line.built, [&] {
        line.text = "#define " + std::string(name) + "\n";
        line.ready.store(true, std::memory_order_release);
    });
}

std::string_view lastInjectedDefineLine() {
    const InjectedDefineLine& line = injectedDefineLine();
    return line.ready.load(std::memory_order_acquire) ? std::string_view(line.text) : std::string_view();
}

std::string readShaderFile(const IO::File& file) {
    if (!file.isOpen())
        throw Exception("std::string BV::ShaderUtils::readShaderFile(const BV::IO::File &): Failed to open file \"" +
                        file.getPath() + "\"");
    return file.readAllText();
}

void parseShaderIncludes(const IO::File& file, Common::Callable<void(const std::string&)> callback,
                         const std::string& home) {
    std::vector<std::string> active;
    parseIncludes(file, std::move(callback), home, active);
}

std::string assembleUserIncludes(const IO::File& file) {
    const std::string text = readShaderFile(file);
    Assembly assembly;
    // The marker counts anywhere in the top file's text, even in a comment, and decides for all
    // nested files; one in an included file has no effect.
    assembly.skipDuplicates = text.find("VL_SKIP_DUPLICATE_INCLUDES") != std::string::npos;
    return assemble(assembly, file.getPath(), text, ".");
}

std::string assembleSystemIncludes(const std::string& text) {
    Assembly assembly;
    assembly.systemOnly = true;
    // The text has no file of its own, hence the empty path; quoted includes stay as they are, so
    // nothing is resolved against it.
    return assemble(assembly, std::string(), text, ".");
}

void debugLogShaderSource(std::string_view, const std::string&, const char*) {
    fail("Never enable debugLogShaderSource in production!");
}

}  // namespace BV::ShaderUtils
