/*
 * Formats log lines in memory and delivers each finished one to the installed sink, or to standard
 * output without one, and then to the client's callback. Log's Get calls beginStereoLogLine to
 * write the prefix, and its destructor calls flushStereoLogLine, which passes the text to
 * Output2FILE::Output. The log file functions stand apart from that path.
 */
#include "src/PellinCV/Depth/StereoLog.h"

#include <iostream>

#include "src/PellinCV/Depth/NowTime.h"

namespace ORV_STEREO {

std::atomic<Output2FILE::CustomCallback> Output2FILE::m_CustomCB{nullptr};

namespace {
std::atomic<StereoLogSink> installedSink{nullptr};
}  // namespace

void registerStereoLogSink(StereoLogSink sink) noexcept { installedSink.store(sink); }

const char* levelName(TLogLevel level) {
    switch (level) {
        case logERROR: return "ERROR";
        case logWARNING: return "WARNING";
        case logINFO: return "INFO";
        case logDEBUG: return "DEBUG";
        case logDEBUG1: return "DEBUG1";
        case logDEBUG2: return "DEBUG2";
        case logDEBUG3: return "DEBUG3";
        case logDEBUG4: return "DEBUG4";
    }
    // Reached only by a value outside the enumerators.
    return "DEBUG";
}

// Levels up to logDEBUG get no tab; logDEBUG3 gets 6 - 3 = 3.
int levelTabs(TLogLevel level) { return level > logDEBUG ? static_cast<int>(level) - logDEBUG : 0; }

std::ostringstream& beginStereoLogLine(std::ostringstream& line, TLogLevel level) {
    // The separator opens the line: a finished output never ends in a newline.
    line << '\n';
    line.flush();
    line << "- " << NowTime() << ' ' << levelName(level) << ": " << std::string(levelTabs(level), '\t');
    return line;
}

void flushStereoLogLine(std::ostringstream& line, TLogLevel level) noexcept {
    try {
        Output2FILE::Output(line.str(), level);
    } catch (...) {
        // A log line must not take the process down.
    }
}

// 12345678 ns becomes 12345 us, then 1234 hundredths, then 12.34.
float stereoLogMilliseconds(long long nanoseconds) {
    const long long microseconds = nanoseconds / 1000;
    const auto hundredths = static_cast<long long>(static_cast<float>(microseconds) / 10.0f);
    return static_cast<float>(hundredths) / 100.0f;
}

// A function-local static is initialised at first use, so it is ready even for callers that run
// during static initialisation.
std::atomic<FILE*>& Output2FILE::Stream() {
    static std::atomic<FILE*> stream{stderr};
    return stream;
}

void Output2FILE::Output(const std::string& line, TLogLevel level) {
    // Loaded once into a local, so a sink removed by another thread cannot turn null between the
    // test and the call.
    if (StereoLogSink sink = installedSink.load())
        sink(level, line);
    else
        std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (CustomCallback callback = m_CustomCB.load()) {
        // The callback's pointer refers to this copy and is valid only during the call.
        const std::string copy = line;
        callback(copy.c_str());
    }
}

FILE* Output2FILE::OpenLogFile(const char* fileName) {
    FILE* file = std::fopen(fileName, "wt");
    Stream().store(file);
    return file;
}

void Output2FILE::CloseLogFile(FILE*& file) {
    // The standard streams are never the log's own: leave them open.
    if (file != nullptr && file != stderr && file != stdout && file != stdin)
        std::fclose(file);
    file = nullptr;
}

}  // namespace ORV_STEREO
