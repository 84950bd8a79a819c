/*
 * Keeps one source for the process behind a mutex; readers get their own shared pointer, so a
 * source in use survives being replaced.
 */
#include "Src/OpenGL/EngineTexture/INativeTextureSource.h"

#include <mutex>

namespace BV::Graphics {

namespace {
// Function-local statics are built on first use, so install can run during another file's static
// initialisation.
std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<const INativeTextureSource>& sourceSlot() {
    static std::shared_ptr<const INativeTextureSource> source;
    return source;
}
}  // namespace

void INativeTextureSource::install(std::shared_ptr<const INativeTextureSource> source) {
    std::lock_guard lock(sourceMutex());
    sourceSlot() = std::move(source);
}

std::shared_ptr<const INativeTextureSource> INativeTextureSource::installed() {
    std::lock_guard lock(sourceMutex());
    return sourceSlot();
}

}  // namespace BV::Graphics
