/*
 * Hands out one engine and its mutex, both function-local statics whose first construction C++
 * makes thread-safe.
 */
#include "src/OE/ObjectTracker2D/Random/SharedRandomEngine.h"

std::mt19937& sharedRandomEngine() {
    static std::mt19937 engine([] {
        std::random_device device("/dev/urandom");
        return device();
    }());
    return engine;
}

std::mutex& sharedRandomEngineMutex() {
    static std::mutex mutex;
    return mutex;
}
