#pragma once
// The platform's system-trace hook of the profiling engine: this platform has
// no system tracer, so it records nothing.

#include <array>

namespace BV {

class NativeSystrace {
public:
    NativeSystrace() = default;
    NativeSystrace(const NativeSystrace&) = delete;
    NativeSystrace& operator=(const NativeSystrace&) = delete;
    virtual ~NativeSystrace() = default;

private:
    std::array<void*, 5> state_{};  // a tracer's handles, where a platform has one
};

}  // namespace BV
