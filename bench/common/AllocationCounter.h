#pragma once
// Counts heap allocations made through operator new in this program, so a
// benchmark can report allocations per iteration.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace BenchSupport {
std::uint64_t allocationCount();
}
