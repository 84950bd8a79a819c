// Default engine folders on Linux: bundle folders become XDG folders and the
// folder of the executable.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"

namespace BV {
namespace {

// Stands in for the main bundle's identifier, which a Linux program lacks.
constexpr const char* DEFAULT_BUNDLE_IDENTIFIER = "com.velmo.Lenses";

// An unset variable and one set to "" look the same to callers, who test only empty().
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty())
        return home;
    // With HOME unset or empty, the user database is asked; getpwuid gives null when the user has
    // no entry.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

std::string executableFolder() {
    char buffer[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    // "/opt/app/bin/tool" gives "/opt/app/bin", without a trailing "/".
    return path.substr(0, path.rfind('/'));
}

// stat follows symbolic links, so a link to a folder counts as one.
bool isFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// XDG_DOCUMENTS_DIR as the environment or user-dirs.dirs give it ("$HOME/..." expanded).
std::string xdgDocumentsFolder(const std::string& home) {
    std::string value = environment("XDG_DOCUMENTS_DIR");
    if (value.empty()) {
        std::string config = environment("XDG_CONFIG_HOME");
        if (config.empty() && !home.empty())
            config = home + "/.config";
        // If the file can't be opened, the first getline fails and value stays empty.
        std::ifstream dirs(config + "/user-dirs.dirs");
        std::string line;
        const std::string key = "XDG_DOCUMENTS_DIR=";
        while (std::getline(dirs, line)) {
            // The key must start the line, so lines commented out with "#" don't match.
            if (line.compare(0, key.size(), key) != 0)
                continue;
            value = line.substr(key.size());
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            break;
        }
    }
    // With home "/home/ann", "$HOME/Docs" becomes "/home/ann/Docs".
    if (value.compare(0, 5, "$HOME") == 0)
        value = home + value.substr(5);
    return value;
}

std::string bundleResource(const std::string& name) {
    std::string folder = executableFolder();
    std::string candidate = folder + "/" + name;
    // Without the check for an empty folder, a failed readlink would make the candidate "/" +
    // name, at the root of the file system.
    return !folder.empty() && isFolder(candidate) ? candidate : std::string();
}

}  // namespace

std::string Utils::initResourcesPath() { return bundleResource("ExampleLenses.bundle"); }

std::string Utils::initDocumentsPath() {
    const std::string home = homeFolder();
    std::string documents = xdgDocumentsFolder(home);
    if (!documents.empty())
        return documents;
    return home.empty() ? std::string() : home + "/Documents";
}

std::string Utils::initCachePath() {
    // The per-user cache folder, not the shared /tmp, where another user could
    // plant the folder first.
    std::string base = environment("XDG_CACHE_HOME");
    if (base.empty() || base.front() != '/') {
        std::string home = homeFolder();
        base = home.empty() ? std::string("/tmp") : home + "/.cache";
    }
    std::string folder = base + "/" + DEFAULT_BUNDLE_IDENTIFIER;
    if (!FileUtils::createDirectoryWithFilesystemPath(folder)) {
        // errno is saved first, because building the message may overwrite it.
        int error = errno;
        throw Exception(std::string(std::strerror(error)) + "Unable to create temporary directory " + folder);
    }
    return folder;
}

// Shares one folder with initCachePath, and so also creates it and throws when that fails.
std::string Utils::initUserDataCachePath() { return initCachePath(); }

// Only works out the path; unlike initCachePath it creates nothing. With neither a data folder nor
// a home, the result is relative to the working folder.
std::string Utils::initModelsPath() {
    std::string folder = environment("QUOR_MODELS_DIR");
    if (!folder.empty())
        return folder;
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    std::string data = environment("XDG_DATA_HOME");
    if (data.empty() || data.front() != '/') {
        const std::string home = homeFolder();
        data = home.empty() ? std::string() : home + "/.local/share";
    }
    return data.empty() ? std::string("QuorCamera/models") : data + "/QuorCamera/models";
}

std::string Utils::initCoreResourcesPath() {
    std::string found = bundleResource("CoreResources.bundle");
    // When no such folder lies beside the executable, the bare name is returned, which resolves
    // against the working folder.
    return found.empty() ? std::string("CoreResources.bundle") : found;
}

}  // namespace BV
