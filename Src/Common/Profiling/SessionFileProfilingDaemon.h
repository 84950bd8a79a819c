#pragma once
// The profiling daemon that also writes the session file: every data buffer becomes one
// ".plog" chunk (its length as a little-endian u32, then its records). Session files stay
// inside the cache folder's "profiling" folder: the engine's output path names a folder
// below it, and a file name is never reused, so a later session cannot overwrite one; only
// the newest MAX_FILES session files of a folder are kept.

#include <cstdio>
#include <string>

#include "Src/Common/Profiling/RecyclingProfilingDaemon.h"

namespace BV {

namespace ProfilingSessionFiles {
constexpr const char* FOLDER = "profiling";
constexpr const char* DEFAULT_PREFIX = "ProfilingEngine";
constexpr const char* EXTENSION = ".plog";
// Session files kept in one folder: opening a new one removes the oldest beyond this.
constexpr std::size_t MAX_FILES = 16;
// The folder session files are written under; the cache folder's "profiling" by default.
std::string rootFolder();
void setRootFolder(std::string folder);
}  // namespace ProfilingSessionFiles

class SessionFileProfilingDaemon : public RecyclingProfilingDaemon {
public:
    ~SessionFileProfilingDaemon() override;
    // The path of the file open now, or of the last one; empty before the first.
    const std::string& sessionFilePath() const { return path_; }

protected:
    bool writeData(ProfilingEngine& engine, const RecordingBuffer& buffer) override;
    void flushFile(ProfilingEngine& engine) override;
    void closeFile(ProfilingEngine& engine) override;

private:
    bool openFile(ProfilingEngine& engine);

    std::FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace BV
