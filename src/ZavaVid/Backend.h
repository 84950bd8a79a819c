#pragma once
// Back-end kinds (bit flags, so a set fits in one word) and the process-wide
// registry of those usable on this machine.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace ZavaVid {

class Backend {
public:
    enum Type : std::uint32_t {
        DarIDO = 1,
        CoreML = 2,
        SNPE = 4,
        MACE = 8,
        HEXAGON = 16,
        ONNX = 32,  // source formats of conversion only
        TensorFlow = 64,
    };

    // Detects support on first use, once per process.
    static Backend& GetInstance();
    static std::string ToString(Type type);

    bool DoesSupport(Type type) const { return (supportMask.load() & type) != 0; }
    bool DoesSupportDarido() const { return DoesSupport(DarIDO); }
    bool DoesSupportCoreML() const { return DoesSupport(CoreML); }
    bool DoesSupportSnpe() const { return DoesSupport(SNPE); }
    void UpdateSupport(Type type, bool supported);

    std::mutex mutex;
    std::atomic<std::uint32_t> supportMask{DarIDO};

private:
    Backend() = default;
};

bool DoesSupportCoreML();
bool DoesSupportBackend(Backend::Type type);
// True exactly for CoreML, MACE and HEXAGON; does not ask the registry.
bool DoesSupportModelConversion(Backend::Type type);

}  // namespace ZavaVid
