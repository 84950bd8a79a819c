/*
 * Keeps the process's one search factory behind a mutex, so registering it and making searches
 * from it may happen on different threads.
 */
#include "platform/coreimage/FaceSearch.h"

#include <mutex>
#include <utility>

namespace Platform::CoreImage {

namespace {

std::mutex& searchLock() {
    static std::mutex lock;
    return lock;
}

// Callers hold searchLock() while they use the reference; the factory starts empty, which means no
// search.
FaceSearchFactory& installedSearch() {
    static FaceSearchFactory factory;
    return factory;
}

}  // namespace

void registerFaceSearch(FaceSearchFactory factory) {
    std::lock_guard<std::mutex> guard(searchLock());
    installedSearch() = std::move(factory);
}

bool hasRegisteredFaceSearch() {
    std::lock_guard<std::mutex> guard(searchLock());
    return static_cast<bool>(installedSearch());
}

std::unique_ptr<IFaceSearch> makeRegisteredFaceSearch() {
    FaceSearchFactory factory;
    {
        std::lock_guard<std::mutex> guard(searchLock());
        // A copy, so a registration that replaces the factory during the call below leaves the
        // running one intact.
        factory = installedSearch();
    }
    // Outside the lock: a factory may load a network.
    return factory ? factory() : nullptr;
}

}  // namespace Platform::CoreImage
