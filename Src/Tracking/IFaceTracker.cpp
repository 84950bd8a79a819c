/*
 * Keeps one maker and one prefetcher for the process behind a shared mutex. Getters return a copy
 * made under the lock, so callers run it with the lock released.
 */
#include "Src/Tracking/IFaceTracker.h"

#include <mutex>

namespace BV::Tracking {

namespace {

// Built on first use, like the two slots below, so static initialisers in other files can already
// register.
std::mutex& makerMutex() {
    static std::mutex mutex;
    return mutex;
}

FaceTrackerMaker& maker() {
    static FaceTrackerMaker registered;
    return registered;
}

FaceAssetsPrefetcher& prefetcher() {
    static FaceAssetsPrefetcher registered;
    return registered;
}

}  // namespace

void registerFaceTrackerMaker(FaceTrackerMaker made) {
    const std::lock_guard lock(makerMutex());
    maker() = std::move(made);
}

FaceTrackerMaker registeredFaceTrackerMaker() {
    const std::lock_guard lock(makerMutex());
    return maker();
}

void registerFaceAssetsPrefetcher(FaceAssetsPrefetcher made) {
    const std::lock_guard lock(makerMutex());
    prefetcher() = std::move(made);
}

FaceAssetsPrefetcher registeredFaceAssetsPrefetcher() {
    const std::lock_guard lock(makerMutex());
    return prefetcher();
}

}  // namespace BV::Tracking
