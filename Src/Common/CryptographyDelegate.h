#pragma once
// Random bytes for lenses from the system's secure random source. The engine
// makes one and hands it to every lens; a host's own delegate may be given to
// it, but the bytes always come from the system.

#include <cstdint>
#include <memory>
#include <string>

namespace BV {

class CryptographyDelegate {
public:
    virtual ~CryptographyDelegate() = default;
    // Throws BV::Exception "CryptographyDelegate:: couldn't generate bytes" when the source fails.
    virtual std::string secureRandomBytes(std::uint64_t count);
    virtual void setHostDelegate(const std::weak_ptr<CryptographyDelegate>& delegate) { hostDelegate_ = delegate; }

private:
    std::weak_ptr<CryptographyDelegate> hostDelegate_;
};

}  // namespace BV
