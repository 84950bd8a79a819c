// Open descriptors of this process, for leak checks.
#pragma once
#include <filesystem>

namespace QuorTesting {

inline size_t openDescriptorCount() {
    size_t n = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

}  // namespace QuorTesting
