#pragma once
// The stereo SDK's process-wide log. A statement builds one line in memory
// ("\n- " time stamp, level name, ": ", the level's tabs, message) and hands it,
// when the statement ends, to standard output and to a client's callback:
//
//     STEREO_LOG(ORV_STEREO::logDEBUG1) << "video opened successfully";
//
// A level above the reporting level builds nothing and evaluates none of the
// message's expressions. Level, file stream, callback and sink are read by every
// logging thread, so they are atomics.
//
// A host with a log of its own installs a sink (the engine's log, through the
// depth system's hooks): finished lines then go to it, with their level, in
// place of standard output; the client's callback still gets every line.

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>

namespace ORV_STEREO {

enum TLogLevel {
    logERROR = 0,
    logWARNING = 1,  // carries no message in the stereo SDK
    logINFO = 2,
    logDEBUG = 3,
    logDEBUG1 = 4,
    logDEBUG2 = 5,
    logDEBUG3 = 6,
    logDEBUG4 = 7,  // only a reporting level: everything is built
};

// The level's name in a line, and the number of tabs after ": ".
const char* levelName(TLogLevel level);
int levelTabs(TLogLevel level);

// Writes "\n- ", the time stamp, " ", the level name, ": " and the tabs.
std::ostringstream& beginStereoLogLine(std::ostringstream& line, TLogLevel level);
// Hands the line to the sink (standard output without one) and to the callback;
// never throws (a line that cannot be emitted is dropped).
void flushStereoLogLine(std::ostringstream& line, TLogLevel level = logINFO) noexcept;

// Receives each finished line, leading newline included, with its level; may be
// called from several threads at once. Null restores standard output.
using StereoLogSink = void (*)(TLogLevel level, const std::string& line);
void registerStereoLogSink(StereoLogSink sink) noexcept;

class Output2FILE {
public:
    using CustomCallback = void (*)(const char*);

    // The log file opened last (standard error until one is opened). No line
    // is written to it: it records which file is open.
    static std::atomic<FILE*>& Stream();
    // Receives every finished line, leading newline included; may be called
    // from several threads at once.
    static std::atomic<CustomCallback> m_CustomCB;

    static void Output(const std::string& line, TLogLevel level = logINFO);

    // Opens `fileName` in mode "wt" in the current folder and makes it the
    // file stream. The opener keeps the result and closes it with CloseLogFile.
    static FILE* OpenLogFile(const char* fileName);
    // Closes a file that OpenLogFile returned, once: `file` becomes null, so a
    // second call, or a call without an open file, closes nothing; the
    // standard streams are never closed.
    static void CloseLogFile(FILE*& file);
};

template <typename T>
class Log {
public:
    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log() { flushStereoLogLine(os, level_); }

    std::ostringstream& Get(TLogLevel level) {
        level_ = level;
        return beginStereoLogLine(os, level);
    }

    // 7 at start: every message is built.
    static std::atomic<int>& ReportingLevel() {
        static std::atomic<int> level{logDEBUG4};
        return level;
    }

private:
    std::ostringstream os;
    TLogLevel level_ = logINFO;
};

using StereoLog = Log<Output2FILE>;

// A steady-clock duration in the messages' convention: milliseconds with two
// decimals, truncated (nanoseconds / 1000, then / 10 as float, truncated, / 100).
float stereoLogMilliseconds(long long nanoseconds);

inline bool stereoLogAdmits(TLogLevel level) { return level <= StereoLog::ReportingLevel().load(); }

}  // namespace ORV_STEREO

// One statement, one line; a loop header instead of if/else so that an
// unbraced caller's `else` cannot attach to it.
#define STEREO_LOG(level)                                                                                    \
    for (bool stereoLogOnce_ = ::ORV_STEREO::stereoLogAdmits(level); stereoLogOnce_; stereoLogOnce_ = false) \
    ::ORV_STEREO::StereoLog().Get(level)
