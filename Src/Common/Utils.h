#pragma once
// Engine folders, path normalisation, the resource open path and small
// process helpers. All static; folders are set once (by the host or from the
// platform default on first use) and never change afterwards.

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "Src/Common/Base/Callable.h"

namespace BV {

// Bases of the engine's safe-callback wrappers; never made on their own.
class SafeCallbackInterface {
public:
    virtual ~SafeCallbackInterface();
};
class SafeCallbackInternalsInterface {
public:
    virtual ~SafeCallbackInternalsInterface();
};

class Utils {
public:
    enum class GpuVendor { Arm = 0, Other = 1 };
    using OpenResourceDelegate = Common::Callable<FILE*(const char* path, const char* mode)>;
    // Reads one OpenGL string (GL_VENDOR, ...) of the current context; null for none.
    using GlStringReader = const char* (*)(unsigned name);

    // Folders; each getter's value ends with "/".
    static const std::string& getResourcesPath();
    static void setResourcePath(std::string path);
    static const std::string& getDocumentsPath();
    static void setDocumentPath(std::string path);
    static const std::string& getCachePath();
    static void setCachePath(std::string path);
    static const std::string& getUserDataCachePath();
    static void setUserDataCachePath(std::string path);
    static const std::string& getShaderCachePath();
    static void setShaderCachePath(std::string path);
    static const std::string& getCoreResourcesPath();
    static void setCoreResourcePath(std::string path);
    // Trained models the set-up fetched and converted (tools/fetch-models.sh):
    // the host's setting when it sets one before first use, else
    // $QUOR_MODELS_DIR, else ${XDG_DATA_HOME:-~/.local/share}/QuorCamera/models.
    static const std::string& getModelsPath();
    static void setModelsPath(std::string path);

    // Platform defaults of the folders above (without the trailing "/").
    static std::string initResourcesPath();
    static std::string initDocumentsPath();
    static std::string initCachePath();
    static std::string initUserDataCachePath();
    static std::string initCoreResourcesPath();
    static std::string initShaderCachePath();
    static std::string initModelsPath();

    static const std::string& getLocalShadersPath();

    // Trims blanks, unifies separators to "/", drops "." and resolves ".."
    // textually; "scheme://" and "C:/" roots are never climbed over.
    static std::string normalizedPath(std::string path);

    // root followed by name, when the name stays inside the root once both are
    // normalised; nothing when it climbs out (names from lenses are joined this way).
    static std::optional<std::string> joinInsideRoot(const std::string& root, const std::string& name);

    static std::string filesystemPathFromResourcePath(const char* path);
    // Before and from the last "/": "/a/b.txt" gives "/a" and "/b.txt".
    static std::pair<std::string, std::string> splitPath(const std::string& path);
    static DIR* openDir(const char* path);

    static void setOpenResourceDelegate(OpenResourceDelegate delegate);
    // Normalises the path; "lns://" paths are served by the archive file
    // system, others by the open delegate (fopen by default). Null when missing.
    static FILE* openResourceFile(const char* path, const char* mode);

    static GpuVendor getGpuVendor();
    static GpuVendor gpuVendorFromStrings(const char* vendor, const char* renderer, const char* version);
    // The GL layer registers how GL strings are read; without one the vendor is empty.
    static void registerGlStringReader(GlStringReader reader);

    static void* alignedAlloc(std::size_t size, std::size_t alignment);
    static void alignedFree(void* memory);

    static std::string demangle(const char* name);

    // The kernel keeps 15 bytes of a thread name; the full name is kept per thread.
    static void setThisThreadName(const std::string& name);
    static std::string getThisThreadName();
    static std::uint32_t getThisThreadNativeId();
    static std::uint32_t getThisThreadCpuCore();
    // Monotonic clock in nanoseconds (not calendar time).
    static std::uint64_t getWallTimeNano();
};

}  // namespace BV
