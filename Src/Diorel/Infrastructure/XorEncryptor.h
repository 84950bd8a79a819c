#pragma once
// The lens-script scrambler. A scrambled text is a 4-byte little-endian version followed by
// the text XORed with that version's key. This hides scripts from a casual look into a
// lens archive; it is not encryption and protects nothing.

#include <cstdint>
#include <map>
#include <string>

#include "Src/Diorel/Core/Object.h"
#include "Src/Diorel/Primitives/IEncryptor.h"

namespace BV::Diorel::Infrastructure {

namespace ScramblerKeys {
// Fixed in every build: scripts scrambled with other keys cannot be read.
inline constexpr const char* VERSION_1 = "QuorLensScriptKey-v1.23";           // 23 characters
inline constexpr const char* VERSION_2 = "QuorLensScriptScramblerKey-v2.32";  // 32 characters
}  // namespace ScramblerKeys

class XorEncryptor final : public IEncryptor, public Object {
public:
    static constexpr int32_t CURRENT_VERSION = 2;

    XorEncryptor();
    // A version without a key (0) is refused with "Wrong encryptor version".
    void encrypt(const std::string& plain, std::string& out) override;
    void decrypt(const std::string& scrambled, std::string& out) override;
    void setVersion(int32_t version) override;
    int32_t getVersion() const override { return version_; }

private:
    std::map<int32_t, std::string> keys_;
    int32_t version_ = CURRENT_VERSION;
};

}  // namespace BV::Diorel::Infrastructure
