#include "Src/Common/Profiling/SessionFileProfilingDaemon.h"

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
    return std::string(ProfilingSessionFiles::DEFAULT_PREFIX) + stamp + ProfilingSessionFiles::EXTENSION;
}

// The engine's file name, truncating an earlier session of that name; without one a
// time-stamped name, which a session opened in the same second as the previous one would
// share: it then takes "-1", "-2", ... before the extension, so the earlier run stays.
std::string sessionPath(const ProfilingEngine& engine, const std::string& folder) {
    const std::string given = engine.getOutputFileName();
    if (!given.empty())
        return folder + given;
    const std::string name = timeStampedName();
    if (!exists(folder + name))
        return folder + name;
    const std::string stem = name.substr(0, name.size() - std::strlen(ProfilingSessionFiles::EXTENSION));
    for (int n = 1;; ++n) {
        char number[16];
        const auto written = std::to_chars(number, number + sizeof number, n);
        std::string candidate =
            folder + stem + "-" + std::string(number, written.ptr) + ProfilingSessionFiles::EXTENSION;
        if (!exists(candidate))
            return candidate;
    }
}
}  // namespace

SessionFileProfilingDaemon::~SessionFileProfilingDaemon() {
    if (file_)
        std::fclose(file_);
}

bool SessionFileProfilingDaemon::openFile(ProfilingEngine& engine) {
    const std::string outputPath = engine.getOutputPath();
    if (!FileUtils::createDirectoryWithFilesystemPath(outputPath)) {
        BV_LOG_WARNING("ProfileLog: Failed to create %s\n", outputPath.c_str());
        return false;
    }
    path_ = sessionPath(engine, outputPath);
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
