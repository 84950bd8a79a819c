#pragma once
// The profiling daemon that also writes the session file: every data buffer becomes one
// ".plog" chunk (its length as a little-endian u32, then its records). The file is the
// engine's output path followed directly by its output file name, or by a time-stamped
// name when it has none.

#include <cstdio>
#include <string>

#include "Src/Common/Profiling/RecyclingProfilingDaemon.h"

namespace BV {

namespace ProfilingSessionFiles {
constexpr const char* DEFAULT_PREFIX = "ProfilingEngine";
constexpr const char* EXTENSION = ".plog";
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
