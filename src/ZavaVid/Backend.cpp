#include "src/ZavaVid/Backend.h"

#include "src/ZavaVid/PlatformSpecifics.h"

namespace ZavaVid {

Backend& Backend::GetInstance() {
    static Backend* instance = [] {
        auto* backend = new Backend;
        for (Type type : {CoreML, MACE, SNPE, HEXAGON})
            if (PlatformSpecifics::DoesSupport(type))
                backend->supportMask.fetch_or(type);
        return backend;
    }();
    return *instance;
}

void Backend::UpdateSupport(Type type, bool supported) {
    if (type == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (supported)
        supportMask.fetch_or(type);
    else
        supportMask.fetch_and(~static_cast<std::uint32_t>(type));
}

std::string Backend::ToString(Type type) {
    switch (static_cast<std::uint32_t>(type)) {
        case DarIDO: return "DarIDO";
        case CoreML: return "CoreML";
        case SNPE: return "SNPE";
        case MACE: return "MACE";
        case HEXAGON: return "HEXAGON";
        default: return "Unknown";
    }
}

bool DoesSupportCoreML() { return Backend::GetInstance().DoesSupport(Backend::CoreML); }
bool DoesSupportBackend(Backend::Type type) { return Backend::GetInstance().DoesSupport(type); }
bool DoesSupportModelConversion(Backend::Type type) {
    return type == Backend::CoreML || type == Backend::MACE || type == Backend::HEXAGON;
}

}  // namespace ZavaVid
