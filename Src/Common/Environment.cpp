#include "Src/Common/Environment.h"

#include <atomic>

namespace BV {

namespace {
// Set by their library's initialiser in the program's start-up; read on any thread.
std::atomic<std::int32_t (*)()> gpuModelReader{nullptr};
std::atomic<std::int32_t (*)()> rendererTypeReader{nullptr};
std::atomic<const char* (*)()> rendererNameReader{nullptr};
}  // namespace

void Environment::registerGraphicsReaders(const GraphicsReaders& readers) {
    gpuModelReader.store(readers.gpuModel);
    rendererTypeReader.store(readers.rendererType);
    rendererNameReader.store(readers.rendererName);
}

std::int32_t Environment::gpuModel() {
    static const std::int32_t model = [] {
        auto read = gpuModelReader.load();
        return read ? read() : 0;
    }();
    return model;
}

std::int32_t Environment::rendererType() {
    static const std::int32_t type = [] {
        auto read = rendererTypeReader.load();
        return read ? read() : 0;
    }();
    return type;
}

std::string_view Environment::rendererName() {
    auto read = rendererNameReader.load();
    const char* renderer = read ? read() : nullptr;
    return renderer ? std::string_view(renderer) : std::string_view();
}

}  // namespace BV
