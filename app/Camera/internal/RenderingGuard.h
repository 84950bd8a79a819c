#pragma once
// The one process-wide recursive lock that keeps engine rendering and the
// preview's rendering from overlapping: the worker holds it for a frame, the
// preview window's before/after-rendering handlers take and release it.

namespace VCam {

class RenderingGuard {
public:
    RenderingGuard() { lock(); }
    ~RenderingGuard() { unlock(); }
    RenderingGuard(const RenderingGuard&) = delete;
    RenderingGuard& operator=(const RenderingGuard&) = delete;

    static void lock();
    static void unlock();
    // Takes the lock only when it is free.
    static bool tryLock();
};

}  // namespace VCam
