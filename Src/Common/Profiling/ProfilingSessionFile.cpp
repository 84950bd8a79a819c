// The engine's ".plog" session file: every data buffer becomes one chunk (its length as a
// little-endian u32, then its records). The file is the output path followed directly by
// the output file name, or by a time-stamped name when there is none.

#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingEngine.h"

namespace BV {

namespace {
constexpr const char* DEFAULT_PREFIX = "ProfilingEngine";
constexpr const char* EXTENSION = ".plog";

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::string timeStampedName() {
    char stamp[128] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%b%d_%Y_%H_%M_%S", &local);
    return std::string(DEFAULT_PREFIX) + stamp + EXTENSION;
}

// The given file name, truncating an earlier session of that name; without one a
// time-stamped name, which a session opened in the same second as the previous one would
// share: it then takes "-1", "-2", ... before the extension, so the earlier run stays.
std::string sessionPath(const std::string& folder, const std::string& given) {
    if (!given.empty())
        return folder + given;
    const std::string name = timeStampedName();
    if (!exists(folder + name))
        return folder + name;
    const std::string stem = name.substr(0, name.size() - std::strlen(EXTENSION));
    for (int n = 1;; ++n) {
        char number[16];
        const auto written = std::to_chars(number, number + sizeof number, n);
        std::string candidate = folder + stem + "-" + std::string(number, written.ptr) + EXTENSION;
        if (!exists(candidate))
            return candidate;
    }
}
}  // namespace

bool ProfilingEngine::openSessionFile() {
    const std::string outputPath = getOutputPath();
    if (!FileUtils::createDirectoryWithFilesystemPath(outputPath)) {
        BV_LOG_WARNING("ProfileLog: Failed to create %s\n", outputPath.c_str());
        return false;
    }
    const std::string path = sessionPath(outputPath, getOutputFileName());
    {
        std::lock_guard guard(outputLock_);
        sessionFilePath_ = path;
    }
    BV_LOG_INFO("ProfileLog: %s\n", path.c_str());
    sessionFile_ = std::fopen(path.c_str(), "wb");
    if (!sessionFile_) {
        BV_LOG_WARNING("ProfileLog: Failed to create %s\n", path.c_str());
        removeRunningMode(ProfilingEngineBackendType::File);
    }
    return true;
}

bool ProfilingEngine::writeSessionChunk(const RecordingBuffer& buffer) {
    const bool toFile = (getRunningMode() & static_cast<std::uint32_t>(ProfilingEngineBackendType::File)) != 0;
    if (toFile && !sessionFile_ && !openSessionFile())
        return false;  // dropped; the next buffer tries again
    BV_LOG_DEBUG("ProfileLog: Buffer %p received, %d out of %d bytes\n", static_cast<const void*>(buffer.data),
                 static_cast<int>(buffer.used), static_cast<int>(buffer.capacity));
    if (!sessionFile_)
        return true;
    std::lock_guard guard(fileLock_);
    const std::uint32_t used = buffer.used;
    const unsigned char length[4] = {static_cast<unsigned char>(used), static_cast<unsigned char>(used >> 8),
                                     static_cast<unsigned char>(used >> 16), static_cast<unsigned char>(used >> 24)};
    if (std::fwrite(length, 1, 4, sessionFile_) != 4 || std::fwrite(buffer.data, 1, used, sessionFile_) != used) {
        // A full or failing disk: the file ends where writing failed, and writing stops.
        BV_LOG_WARNING("ProfileLog: Failed to write %s\n", sessionFilePath().c_str());
        std::fclose(sessionFile_);
        sessionFile_ = nullptr;
        removeRunningMode(ProfilingEngineBackendType::File);
    }
    return true;
}

void ProfilingEngine::flushSessionFile() {
    if (!sessionFile_)
        return;
    BV_LOG_INFO("ProfileLog: Flush\n");
    std::lock_guard guard(fileLock_);
    std::fflush(sessionFile_);
}

void ProfilingEngine::closeSessionFile() {
    if (!sessionFile_)
        return;
    BV_LOG_INFO("ProfileLog: Closing");
    std::lock_guard guard(fileLock_);
    std::fflush(sessionFile_);
    std::fclose(sessionFile_);
    sessionFile_ = nullptr;
}

std::string ProfilingEngine::sessionFilePath() const {
    std::lock_guard guard(outputLock_);
    return sessionFilePath_;
}

}  // namespace BV
