#pragma once
// Core ML's presence on this machine. Linux has no Core ML: it is never
// available and has no version.

#include <optional>
#include <string>

namespace quor::coreml {

bool IsAvailable();
std::optional<std::string> Version();

}  // namespace quor::coreml
