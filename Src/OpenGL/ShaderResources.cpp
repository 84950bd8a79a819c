/*
 * Keeps one process-wide folder behind a mutex and reads whole files below it.
 */
#include "Src/OpenGL/ShaderResources.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace BV::ShaderResources {

namespace {
std::mutex folderMutex;
std::string& folder() {
    // The repository's resources folder until the host sets the installed one.
    static std::string value = QUOR_CORE_RESOURCES_DIR;
    return value;
}
}  // namespace

void setCoreResourcesFolder(std::string newFolder) {
    std::lock_guard lock(folderMutex);
    folder() = std::move(newFolder);
}

// Returns a copy, since a reference would be used after the lock is released.
std::string coreResourcesFolder() {
    std::lock_guard lock(folderMutex);
    return folder();
}

std::optional<std::string> readText(const std::string& resourcePath) {
    // Plain concatenation: the path brings its own leading separator.
    std::ifstream file(coreResourcesFolder() + resourcePath, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    // An empty file yields an empty string, not nullopt.
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return std::move(text).str();
}

}  // namespace BV::ShaderResources
