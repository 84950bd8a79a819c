#pragma once
// Owns one Core Foundation reference and releases it when the holder goes.
// Shared holders let a texture keep its cache alive past the cache's removal
// from the context that made it.

#include "platform/coremediaio/CoreFoundation.h"

#include <utility>

namespace BV {

template <typename Ref>
class CFRefHolder {
public:
    CFRefHolder() = default;
    // Takes over one reference the caller owns.
    explicit CFRefHolder(Ref ref) : ref_(ref) {}
    CFRefHolder(const CFRefHolder&) = delete;
    CFRefHolder& operator=(const CFRefHolder&) = delete;
    CFRefHolder(CFRefHolder&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    CFRefHolder& operator=(CFRefHolder&& other) noexcept {
        if (this != &other) {
            reset();
            ref_ = std::exchange(other.ref_, nullptr);
        }
        return *this;
    }
    ~CFRefHolder() { reset(); }

    Ref get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

    void reset(Ref ref = nullptr) {
        if (ref_)
            CFRelease(ref_);
        ref_ = ref;
    }

private:
    Ref ref_ = nullptr;
};

}  // namespace BV
