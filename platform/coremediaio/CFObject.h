// Base of every reference-counted object of the runtime (C++ side only):
// other platform layers (for instance frame surfaces) derive from it so that
// CFRetain/CFRelease work on their objects too.
#pragma once
#include <atomic>

#include "platform/coremediaio/CoreFoundation.h"

namespace Platform::CF {

namespace TypeIds {
constexpr CFTypeID STRING = 7;
constexpr CFTypeID NUMBER = 22;
constexpr CFTypeID DICTIONARY = 18;
constexpr CFTypeID ARRAY = 19;
constexpr CFTypeID UUID = 34;
constexpr CFTypeID FORMAT_DESCRIPTION = 100;
constexpr CFTypeID PIXEL_BUFFER = 101;
constexpr CFTypeID SAMPLE_BUFFER = 102;
constexpr CFTypeID SIMPLE_QUEUE = 103;
constexpr CFTypeID STREAM_CLOCK = 104;
constexpr CFTypeID IOSURFACE = 105;
constexpr CFTypeID OPENGL_TEXTURE_CACHE = 106;
constexpr CFTypeID OPENGL_TEXTURE = 107;
constexpr CFTypeID METAL_TEXTURE_CACHE = 108;
constexpr CFTypeID METAL_TEXTURE = 109;
}  // namespace TypeIds

class CFObject {
public:
    CFObject() = default;
    CFObject(const CFObject&) = delete;
    CFObject& operator=(const CFObject&) = delete;
    virtual ~CFObject() = default;
    virtual CFTypeID typeId() const = 0;
    virtual bool equals(const CFObject& other) const { return this == &other; }

    void retain() {
        if (!immortal)
            refs.fetch_add(1, std::memory_order_relaxed);
    }
    // True when this call dropped the last reference.
    bool release() { return !immortal && refs.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    long retainCount() const { return refs.load(std::memory_order_relaxed); }
    void makeImmortal() { immortal = true; }

private:
    std::atomic<long> refs{1};
    bool immortal = false;
};

inline CFObject* toObject(CFTypeRef cf) { return const_cast<CFObject*>(static_cast<const CFObject*>(cf)); }

}  // namespace Platform::CF
