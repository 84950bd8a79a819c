#pragma once
// FFmpeg's own messages (a damaged packet, a missing reference frame) go to one
// sink instead of the terminal, each once: a damaged video would otherwise
// print the same complaint for every packet it plays. Lines that differ only in
// their numbers count as one ("error while decoding MB 12 3" and "... MB 40 7").

#include <functional>
#include <string>

namespace Platform::FFmpegLog {

// Receives one message: FFmpeg's level (AV_LOG_ERROR, AV_LOG_WARNING, ...) and
// its text with the component's prefix ("[h264 @ 0x...] ..."), no newline.
using Sink = std::function<void(int level, const std::string& line)>;

// Routes FFmpeg's errors and warnings to the sink (the standard error stream,
// once each, while none is set). Every user of FFmpeg calls it before its
// first FFmpeg call; any thread, any number of times.
void install();
// The program's sink (its log); an empty one goes back to the standard error stream.
void setSink(Sink sink);
// Forgets which messages were passed on (tests).
void resetSeen();

}  // namespace Platform::FFmpegLog
