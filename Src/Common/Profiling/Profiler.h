#pragma once
// A replaceable scope profiler, and the process-wide slot that holds it.

#include <memory>
#include <string>

namespace BV {

class Profiler {
public:
    virtual ~Profiler();

    void beginProfileWithName(const std::string& name) { beginProfileImpl(name); }
    void endProfile() { endProfileImpl(); }

protected:
    virtual void beginProfileImpl(const std::string& name) = 0;
    virtual void endProfileImpl() = 0;
};

class Profiling {
public:
    static bool isEnabled();
    static void setEnabled(bool enabled);

    // An empty value puts the built-in clock profiler back.
    static void setSharedProfiler(std::shared_ptr<Profiler> profiler);
    static std::shared_ptr<Profiler> getSharedProfiler();
    static std::shared_ptr<Profiler> getDefaultProfiler();
};

}  // namespace BV
