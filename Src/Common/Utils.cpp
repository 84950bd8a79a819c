/*
 * Gathers the engine's process-wide helpers: base directories, path normalisation, opening of
 * resources, GPU vendor detection, aligned memory and thread names. Each base directory lives in a
 * slot that is filled once, by a setter or by the first getter, whichever comes first, and then
 * stays fixed. Resource opening normalises the path and then goes either to an archive file system
 * or to a replaceable delegate. The delegate and the GL string reader are process-wide too, while
 * the full thread name is kept per thread.
 */
#include "Src/Common/Utils.h"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IArchiveFileSystem.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"
#include "platform/dispatch/Dispatch.h"

namespace BV {

SafeCallbackInterface::~SafeCallbackInterface() = default;
SafeCallbackInternalsInterface::~SafeCallbackInternalsInterface() = default;

namespace {

// The value is written only inside call_once on its own flag. After that it never changes, which
// is why getters can hand out references to it without a lock.
struct PathSlot {
    std::string value;
    std::once_flag once;
};

// SLOT_COUNT sizes the slot array, so it has to stay last.
enum SlotIndex { RESOURCES, DOCUMENTS, CACHE, USER_DATA_CACHE, SHADER_CACHE, CORE_RESOURCES, MODELS, SLOT_COUNT };

PathSlot& slot(SlotIndex index) {
    static PathSlot slots[SLOT_COUNT];
    return slots[index];
}

// The stored value gets a trailing slash, so "/data" from init is returned as "/data/". If init
// throws, the flag stays unset and the next call tries again.
const std::string& getPath(SlotIndex index, std::string (*init)()) {
    PathSlot& s = slot(index);
    std::call_once(s.once, [&] { s.value = init() + "/"; });
    return s.value;
}

// Only the first value counts. After "/data" is stored, setting "/data" again does nothing, while
// "/other" is reported and the stored path stays.
void setPath(SlotIndex index, std::string path) {
    PathSlot& s = slot(index);
    bool stored = false;
    std::call_once(s.once, [&] {
        s.value = path + "/";
        stored = true;
    });
    if (stored)
        return;
    // Takes off the slash added when storing, so that the comparison is with the path as it was
    // given.
    std::string original = s.value.substr(0, s.value.size() - 1);
    if (original != path) {
        std::string message =
            string_format("Trying to set path to a different one to that set previously, orig: %s, new %s",
                          original.c_str(), path.c_str());
        mAssert(false, message.c_str());
    }
}

// Starts out as plain fopen and is built on first use, so files can be opened before any delegate
// is set.
Utils::OpenResourceDelegate& openDelegate() {
    static Utils::OpenResourceDelegate delegate = [](const char* path, const char* mode) {
        return std::fopen(path, mode);
    };
    return delegate;
}

Utils::GlStringReader& glStringReader() {
    static Utils::GlStringReader reader = nullptr;
    return reader;
}

constexpr std::size_t MAX_PATH_COMPONENTS = 1024;
constexpr std::size_t KERNEL_THREAD_NAME_BYTES = 15;

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The longest prefix of at most max bytes that does not cut a UTF-8 sequence.
std::string utf8Prefix(const std::string& text, std::size_t max) {
    if (text.size() <= max)
        return text;
    // text[cut] is the first byte left out. If it is a continuation byte, the cut would split a
    // character, so it moves back to the lead byte: with a limit of 15 and a two-byte character at
    // 14 and 15, 14 bytes remain.
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// Holds the whole name, since the kernel keeps only its first 15 bytes.
thread_local std::string fullThreadName;

}  // namespace

const std::string& Utils::getResourcesPath() { return getPath(RESOURCES, &Utils::initResourcesPath); }
void Utils::setResourcePath(std::string path) { setPath(RESOURCES, std::move(path)); }
const std::string& Utils::getDocumentsPath() { return getPath(DOCUMENTS, &Utils::initDocumentsPath); }
void Utils::setDocumentPath(std::string path) { setPath(DOCUMENTS, std::move(path)); }
const std::string& Utils::getCachePath() { return getPath(CACHE, &Utils::initCachePath); }
void Utils::setCachePath(std::string path) { setPath(CACHE, std::move(path)); }
const std::string& Utils::getUserDataCachePath() { return getPath(USER_DATA_CACHE, &Utils::initUserDataCachePath); }
void Utils::setUserDataCachePath(std::string path) { setPath(USER_DATA_CACHE, std::move(path)); }
const std::string& Utils::getShaderCachePath() { return getPath(SHADER_CACHE, &Utils::initShaderCachePath); }
void Utils::setShaderCachePath(std::string path) { setPath(SHADER_CACHE, std::move(path)); }
const std::string& Utils::getCoreResourcesPath() { return getPath(CORE_RESOURCES, &Utils::initCoreResourcesPath); }
void Utils::setCoreResourcePath(std::string path) { setPath(CORE_RESOURCES, std::move(path)); }
const std::string& Utils::getModelsPath() { return getPath(MODELS, &Utils::initModelsPath); }
void Utils::setModelsPath(std::string path) { setPath(MODELS, std::move(path)); }

// Runs inside the shader cache slot's call_once and asks for the cache path, which has a different
// flag, so the two don't block each other. It also fixes the cache path, so setCachePath has to
// come before the first use of either.
std::string Utils::initShaderCachePath() {
    std::string folder = getCachePath() + "/shader_cache";
    if (FileUtils::createDirectoryWithFilesystemPath(folder))
        return folder;
    BV_LOG_WARNING("Can't create shader cache directory - %s", folder.c_str());
    return {};
}

const std::string& Utils::getLocalShadersPath() {
    static const std::string shaders = "shaders";
    return shaders;
}

namespace {

// Rewrites the path in one pass from left to right. out holds the result so far, and components is
// a stack of the places where its parts begin, so a ".." can cut off the last one: "/a/b/../c"
// becomes "/a/c". Blanks are trimmed at both ends only, and a blank path gives an empty string.
std::string normalizedPlainPath(std::string path) {
    std::size_t begin = 0;
    std::size_t end = path.size();
    while (begin < end && isBlank(path[begin]))
        ++begin;
    while (end > begin && isBlank(path[end - 1]))
        --end;
    if (begin == end)
        return {};

    const char* in = path.data();
    std::string out;
    out.reserve(end - begin);
    std::vector<std::size_t> components;  // output positions where components begin
    auto push = [&components](std::size_t position) {
        if (components.size() >= MAX_PATH_COMPONENTS)
            throw Exception("Utils::normlizedPath: Too many directories in path");
        components.push_back(position);
    };
    auto endsComponent = [&](std::size_t i) {  // input position i ends a component
        return i == end || isSeparator(in[i]) || in[i] == ':';
    };

    for (std::size_t i = begin; i < end; ++i) {
        const char c = in[i];
        // Both kinds of separator become '/', and a run of them leaves one.
        if (isSeparator(c)) {
            if (out.empty() || out.back() != '/')
                out += '/';
            continue;
        }
        if (c == ':') {
            out += ':';
            int separators = 0;
            while (separators < 2 && i + 1 < end && isSeparator(in[i + 1])) {
                out += '/';
                ++i;
                ++separators;
            }
            if (separators > 0)
                components.clear();  // a root: ".." never climbs over it
            continue;
        }
        // Needs an earlier component, so a leading "./" or "../" is copied as written, and so is a
        // ".." right after a root, as in "/../a".
        if (c == '.' && !components.empty() && !out.empty() && out.back() == '/') {
            if (i + 1 < end && in[i + 1] == '.' && endsComponent(i + 2)) {
                const std::size_t top = components.back();
                const std::string_view topText(out.data() + top, out.size() - 1 - top);
                // An unresolved dot part can't be cancelled by another "..": "../../a" has to
                // stay, as shortening it to "a" would name a different place. Only the first dot
                // is written here; the next round copies the second.
                if (topText == "." || topText == "..") {
                    out += '.';
                    push(out.size() - 1);
                } else {
                    out.resize(top);
                    components.pop_back();
                    // Steps over the second dot and, with the loop's own increment, the separator
                    // after it. Were that separator left, "a/../b" would become "/b" instead of
                    // "b", because out is empty at that point.
                    i += 2;
                }
                continue;
            }
            // A lone "." vanishes, and the separator after it is dropped as a repeat: "a/./b"
            // gives "a/b".
            if (endsComponent(i + 1))
                continue;
            // A name that merely starts with a dot, such as ".cache", begins a component like any
            // other.
            out += '.';
            push(out.size() - 1);
            continue;
        }
        out += c;
        // The first character of the output, or one right after a '/', starts a new component.
        if (out.size() == 1 || out[out.size() - 2] == '/')
            push(out.size() - 1);
    }
    return out;
}

}  // namespace

// A Z path is normalised as two paths: the archive file and the entry inside
// it. Resolving ".." across the "@@" would let a lens path reach another
// archive or plain files; inside the entry part a ".." that would climb above
// the archive root stays as written, and the archive file system refuses it.
std::string Utils::normalizedPath(std::string path) {
    std::size_t begin = 0;
    std::size_t end = path.size();
    while (begin < end && isBlank(path[begin]))
        ++begin;
    while (end > begin && isBlank(path[end - 1]))
        --end;
    const std::string_view text(path.data() + begin, end - begin);
    const std::string_view prefix = ArchivePaths::PREFIX;
    // The first "@@" after the prefix splits the path; later ones belong to the entry.
    const std::size_t separator = text.find("@@", prefix.size());
    if (!text.starts_with(prefix) || separator == std::string_view::npos)
        return normalizedPlainPath(std::move(path));
    std::string archive(text.substr(prefix.size(), separator - prefix.size()));
    std::string entry(text.substr(separator + 2));
    return std::string(prefix) + normalizedPlainPath(std::move(archive)) + "@@" + normalizedPlainPath(std::move(entry));
}

// Normalisation serves only the check; an accepted path is returned as plain root plus name. With
// root "/a/b", the name "/c/../d" is accepted since it resolves to "/a/b/d", while "/../c"
// resolves to "/a/c" and gives nullopt.
std::optional<std::string> Utils::joinInsideRoot(const std::string& root, const std::string& name) {
    std::string joined = root + name;
    const std::string normalRoot = normalizedPath(root);
    const std::string normalJoined = normalizedPath(joined);
    if (normalRoot.empty())
        return joined;
    if (normalJoined.compare(0, normalRoot.size(), normalRoot) != 0)
        return std::nullopt;
    std::string_view rest(normalJoined);
    rest.remove_prefix(normalRoot.size());
    if (!rest.empty() && normalRoot.back() != '/' && rest.front() != '/')
        return std::nullopt;  // "/a/b" + "c" is the sibling "/a/bc"
    // Any ".." the normalisation could not resolve climbs out; a "x:/" in the
    // name would start a new root that hides ".." from the check.
    std::size_t position = 0;
    // Looks at each component after the root. With root ".." and name "/..", the joined "../.."
    // can't be shortened and passes the prefix test, so only this loop refuses it.
    while (position <= rest.size()) {
        std::size_t next = rest.find('/', position);
        if (next == std::string_view::npos)
            next = rest.size();
        std::string_view component = rest.substr(position, next - position);
        if (component == ".." || (!component.empty() && component.back() == ':'))
            return std::nullopt;
        position = next + 1;
    }
    return joined;
}

std::string Utils::filesystemPathFromResourcePath(const char* path) { return path ? std::string(path) : std::string(); }

// The slash stays with the second part, so the two joined give the path back: "/a/b.png" splits
// into "/a" and "/b.png", and "/x" into an empty string and "/x". A path without a slash throws.
std::pair<std::string, std::string> Utils::splitPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        throw Exception(string_format("BVUtils::splitPath failed, no / in %s", path.c_str()));
    return {path.substr(0, slash), path.substr(slash)};
}

// Null stands both for a null path and for a directory that can't be opened; otherwise the caller
// closes the result with closedir.
DIR* Utils::openDir(const char* path) { return path ? opendir(path) : nullptr; }

void Utils::setOpenResourceDelegate(OpenResourceDelegate delegate) { openDelegate() = std::move(delegate); }

FILE* Utils::openResourceFile(const char* path, const char* mode) {
    // A null path counts as empty. Normalising comes first, so the archive test and the opener see
    // the same form.
    std::string normal = normalizedPath(path ? path : "");
    if (isArchivePath(normal))
        return archiveFileSystemFor(normal).openFile(normal);
    return openDelegate()(normal.c_str(), mode);
}

void Utils::registerGlStringReader(GlStringReader reader) { glStringReader() = reader; }

// Only the vendor text decides; renderer and version are just logged. A null vendor gives Other.
Utils::GpuVendor Utils::gpuVendorFromStrings(const char* vendor, const char* renderer, const char* version) {
    vendor = vendor ? vendor : "";
    if (BV_LOG_IS_ON(LogType::DEBUG))
        BVLogF(true, LogType::DEBUG, __FILE__, __PRETTY_FUNCTION__, __LINE__,
               "CORE: GPU\n\tVendor = %s\n\tRenderer = %s\n\tVersion = %s\n", vendor, renderer ? renderer : "",
               version ? version : "");
    // Lowered by hand for ASCII letters, so "ARM" and "Arm" both match whatever the locale is.
    std::string lower(vendor);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower.find("arm") != std::string::npos ? GpuVendor::Arm : GpuVendor::Other;
}

Utils::GpuVendor Utils::getGpuVendor() {
    constexpr unsigned GL_VENDOR_NAME = 0x1F00, GL_RENDERER_NAME = 0x1F01, GL_VERSION_NAME = 0x1F02;
    GlStringReader reader = glStringReader();
    // Until a reader is registered the vendor counts as Other.
    if (!reader)
        return gpuVendorFromStrings(nullptr, nullptr, nullptr);
    return gpuVendorFromStrings(reader(GL_VENDOR_NAME), reader(GL_RENDERER_NAME), reader(GL_VERSION_NAME));
}

// A bad alignment throws, but failure to get memory returns null, so callers have to check for it.
// Release the block with alignedFree.
void* Utils::alignedAlloc(std::size_t size, std::size_t alignment) {
    // A power of two has a single bit set: 16 & 15 is 0 and passes, while 24 & 23 is 16 and
    // throws. Zero needs its own test because 0 & anything is 0.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        throw Exception("[Utils::alignedAlloc] Alignment should be power of two");
    // posix_memalign wants a multiple of the pointer size; a larger power of two is still aligned.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* memory = nullptr;
    if (posix_memalign(&memory, alignment, size) != 0)
        return nullptr;
    return memory;
}

// Memory from posix_memalign is released with free, and null is accepted.
void Utils::alignedFree(void* memory) { std::free(memory); }

// Turns "N2BV9TimestampE" into "BV::Timestamp"; null gives an empty string.
std::string Utils::demangle(const char* name) {
    if (!name)
        return {};
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !demangled) {
        std::free(demangled);
        return name;  // not a mangled name: give it back as it is
    }
    // __cxa_demangle allocates its result with malloc, so the text is copied and the buffer freed
    // here.
    std::string result(demangled);
    std::free(demangled);
    return result;
}

void Utils::setThisThreadName(const std::string& name) {
    fullThreadName = name;
    // On Linux a name over 15 bytes is refused outright rather than shortened, so it has to be cut
    // first.
    pthread_setname_np(pthread_self(), utf8Prefix(name, KERNEL_THREAD_NAME_BYTES).c_str());
}

// Prefers a full name over the kernel's short one, but only if its cut form equals what the kernel
// reports now; otherwise the kernel's name is returned.
std::string Utils::getThisThreadName() {
    char buffer[128] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    // The kept full name is valid only while nobody renamed the thread behind our back.
    if (!fullThreadName.empty() && utf8Prefix(fullThreadName, KERNEL_THREAD_NAME_BYTES) == buffer)
        return fullThreadName;
    // Threads of dispatch queues carry the cut queue label; the queue keeps it whole.
    if (const Platform::Dispatch::Queue* queue = Platform::Dispatch::currentQueue();
        queue && utf8Prefix(queue->label(), KERNEL_THREAD_NAME_BYTES) == buffer)
        return queue->label();
    return buffer;
}

// The kernel's thread id, not the pthread_t handle.
std::uint32_t Utils::getThisThreadNativeId() { return static_cast<std::uint32_t>(gettid()); }

std::uint32_t Utils::getThisThreadCpuCore() { return 0xFFFFFFFFu; }

// Reads the steady clock, so the values suit measuring intervals and don't follow changes to the
// system date.
std::uint64_t Utils::getWallTimeNano() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace BV
