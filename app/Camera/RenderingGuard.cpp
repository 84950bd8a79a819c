/*
 * Keeps one recursive mutex for the whole process: a thread holding it may lock again, with one
 * unlock per lock.
 */
#include "app/Camera/internal/RenderingGuard.h"

#include <mutex>

namespace VCam {

namespace {
std::recursive_mutex& guardMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
}  // namespace

void RenderingGuard::lock() { guardMutex().lock(); }
void RenderingGuard::unlock() { guardMutex().unlock(); }
bool RenderingGuard::tryLock() { return guardMutex().try_lock(); }

}  // namespace VCam
