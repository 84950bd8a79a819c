#pragma once
// The lens-script scrambler as a script holds it. Its one implementation, XorEncryptor,
// belongs to the scene systems' library, which installs its maker (SceneSystemMakers.h).

#include <cstdint>
#include <string>

namespace BV::Diorel::Infrastructure {

class IEncryptor {
public:
    virtual void encrypt(const std::string& plain, std::string& out) = 0;
    // Throws "wrong encrypted file" for a short text and "wrong encrypted file version" for
    // a version without a key.
    virtual void decrypt(const std::string& scrambled, std::string& out) = 0;
    // Throws "Wrong encryptor version" outside 0 to the number of keys.
    virtual void setVersion(int32_t version) = 0;
    virtual int32_t getVersion() const = 0;
    virtual ~IEncryptor() = default;
};

}  // namespace BV::Diorel::Infrastructure
