#pragma once
// Core ML's presence on this machine. Linux has no Core ML: it is never
// available and has no version, unless a test switches a stand-in on (then
// the system reports the macOS release that runs that specification version).

#include <optional>
#include <string>

namespace quor::coreml {

bool IsAvailable();
std::optional<std::string> Version();

// The highest model specification version the system runs, 0 without Core ML.
int SpecificationVersion();

struct SystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};
// The operating-system release (all 0 without Core ML).
SystemVersion GetSystemVersion();

// Tests only: acts as a system running `specificationVersion` (1 to 4); 0
// switches Core ML off again.
void SetAvailableForTesting(int specificationVersion);

}  // namespace quor::coreml
