#pragma once
// The global functions every lens script can call: print, version numbers,
// the native-object null test, profiling sessions and scopes, and named
// wall-clock measurements.
#include <cstddef>
#include <functional>

namespace BV::Diorel::Scripting {

class Binder;

namespace CommonBinder {

constexpr int CORE_VERSION = 134;
constexpr int DIOREL_VERSION = 1;
constexpr int FILE_VERSION = 1;

void bindScript(Binder& binder);

// Where the profiling functions go. The engine's profiler installs its calls;
// until then they do nothing.
struct ProfilingHooks {
    std::function<void()> enableAllFilters;
    std::function<void()> disableAllFiltersAndSync;
    std::function<void(bool enabled, const char* name, std::size_t length)> startScope;
    std::function<void(bool enabled, const char* name, std::size_t length)> endScope;
    std::function<bool()> isNativeCpuFilterActive;
};
void setProfilingHooks(ProfilingHooks hooks);

}  // namespace CommonBinder
}  // namespace BV::Diorel::Scripting
