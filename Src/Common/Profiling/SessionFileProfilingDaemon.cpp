#include "Src/Common/Profiling/SessionFileProfilingDaemon.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Utils.h"

namespace BV {

namespace ProfilingSessionFiles {
namespace {
std::mutex& rootLock() {
    static std::mutex lock;
    return lock;
}
std::string& rootOverride() {
    static std::string folder;
    return folder;
}
}  // namespace

std::string rootFolder() {
    std::lock_guard guard(rootLock());
    if (!rootOverride().empty())
        return rootOverride();
    return Utils::getCachePath() + "/" + FOLDER;
}

void setRootFolder(std::string folder) {
    std::lock_guard guard(rootLock());
    rootOverride() = std::move(folder);
}
}  // namespace ProfilingSessionFiles

namespace {
bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The engine's output path taken as a folder below the session root: nothing may climb out.
std::optional<std::string> folderOf(const std::string& outputPath) {
    std::string relative = outputPath;
    while (!relative.empty() && relative.front() == '/')
        relative.erase(0, 1);
    const std::string root = ProfilingSessionFiles::rootFolder();
    auto folder = Utils::joinInsideRoot(root + "/", relative);
    if (!folder)
        return std::nullopt;
    if (folder->empty() || folder->back() != '/')
        folder->push_back('/');
    return folder;
}

std::string baseNameOf(const ProfilingEngine& engine) {
    std::string name = engine.getOutputFileName();
    // A given name is one file name, never a path.
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (!name.empty() && name != "." && name != "..")
        return name;
    char stamp[128] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%b%d_%Y_%H_%M_%S", &local);
    return std::string(ProfilingSessionFiles::DEFAULT_PREFIX) + stamp + ProfilingSessionFiles::EXTENSION;
}

// `name`, or the first of name-1, name-2, ... (before its extension) that is not taken.
std::string freePath(const std::string& folder, const std::string& name) {
    if (!exists(folder + name))
        return folder + name;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    for (int n = 1;; ++n) {
        std::string candidate = folder + stem + "-" + std::to_string(n) + extension;
        if (!exists(candidate))
            return candidate;
    }
}
// Keeps room for one more session file: the oldest beyond the limit are removed.
void removeOldSessionFiles(const std::string& folder) {
    std::error_code error;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && entry.path().extension() == ProfilingSessionFiles::EXTENSION)
            files.emplace_back(entry.last_write_time(error), entry.path());
    if (files.size() < ProfilingSessionFiles::MAX_FILES)
        return;
    std::sort(files.begin(), files.end());
    for (std::size_t i = 0; i + ProfilingSessionFiles::MAX_FILES <= files.size(); ++i)
        std::filesystem::remove(files[i].second, error);
}
}  // namespace

SessionFileProfilingDaemon::~SessionFileProfilingDaemon() {
    if (file_)
        std::fclose(file_);
}

bool SessionFileProfilingDaemon::openFile(ProfilingEngine& engine) {
    const std::string outputPath = engine.getOutputPath();
    const std::optional<std::string> folder = folderOf(outputPath);
    if (!folder || !FileUtils::createDirectoryWithFilesystemPath(*folder)) {
        BV_LOG_WARNING("ProfileLog: Failed to create %s\n", outputPath.c_str());
        return false;
    }
    removeOldSessionFiles(*folder);
    path_ = freePath(*folder, baseNameOf(engine));
    BV_LOG_INFO("ProfileLog: %s\n", path_.c_str());
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) {
        BV_LOG_WARNING("ProfileLog: Failed to create %s\n", path_.c_str());
        engine.removeRunningMode(ProfilingEngineBackendType::File);
    }
    return true;
}

bool SessionFileProfilingDaemon::writeData(ProfilingEngine& engine, const RecordingBuffer& buffer) {
    const bool toFile = (engine.getRunningMode() & static_cast<std::uint32_t>(ProfilingEngineBackendType::File)) != 0;
    if (toFile && !file_ && !openFile(engine))
        return false;  // dropped; the next buffer tries again
    BV_LOG_DEBUG("ProfileLog: Buffer %p received, %d out of %d bytes\n", static_cast<const void*>(buffer.data),
                 static_cast<int>(buffer.used), static_cast<int>(buffer.capacity));
    if (!file_)
        return true;
    std::lock_guard guard(engine.fileLock());
    const std::uint32_t used = buffer.used;
    const unsigned char length[4] = {static_cast<unsigned char>(used), static_cast<unsigned char>(used >> 8),
                                     static_cast<unsigned char>(used >> 16), static_cast<unsigned char>(used >> 24)};
    if (std::fwrite(length, 1, 4, file_) != 4 || std::fwrite(buffer.data, 1, used, file_) != used) {
        // A full or failing disk: the file ends where writing failed, and writing stops.
        BV_LOG_WARNING("ProfileLog: Failed to write %s\n", path_.c_str());
        std::fclose(file_);
        file_ = nullptr;
        engine.removeRunningMode(ProfilingEngineBackendType::File);
    }
    return true;
}

void SessionFileProfilingDaemon::flushFile(ProfilingEngine& engine) {
    if (!file_)
        return;
    BV_LOG_INFO("ProfileLog: Flush\n");
    std::lock_guard guard(engine.fileLock());
    std::fflush(file_);
}

void SessionFileProfilingDaemon::closeFile(ProfilingEngine& engine) {
    if (!file_)
        return;
    BV_LOG_INFO("ProfileLog: Closing");
    std::lock_guard guard(engine.fileLock());
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace BV
