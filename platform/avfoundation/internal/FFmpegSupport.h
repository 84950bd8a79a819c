// Small shared helpers of the FFmpeg glue (private to this folder).
#pragma once
#include <string>

namespace Platform::AV::Detail {

// FFmpeg's text for an error code.
std::string errorText(int code);
// Keeps the libraries quiet below error level (once per process).
void initFFmpegLogging();

}  // namespace Platform::AV::Detail
