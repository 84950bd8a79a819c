/*
 * Both directions share xorWith, since applying the same key twice gives the text back. They
 * differ in where the version comes from: writing uses version_, reading uses the text's own
 * header, so setVersion has no effect on what can be read.
 */
#include "Src/Diorel/Infrastructure/XorEncryptor.h"

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Infrastructure {

namespace {
constexpr std::size_t HEADER = 4;

// The key repeats: with 23 characters, byte 23 of the text meets key byte 0 again. An empty key
// would divide by zero.
void xorWith(const std::string& key, const char* in, std::size_t n, char* out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(in[i] ^ key[i % key.size()]);
}
}  // namespace

XorEncryptor::XorEncryptor() : keys_{{1, ScramblerKeys::VERSION_1}, {2, ScramblerKeys::VERSION_2}} {}

void XorEncryptor::encrypt(const std::string& plain, std::string& out) {
    const auto key = keys_.find(version_);
    // A version without a key (0) could only write a text that no one can read back.
    if (key == keys_.end())
        throw Exception("Wrong encryptor version");
    // out must be another string than plain, because it is refilled before plain is read.
    out.assign(HEADER + plain.size(), '\0');
    const auto version = static_cast<uint32_t>(version_);
    for (std::size_t b = 0; b < HEADER; ++b)
        out[b] = static_cast<char>((version >> (8 * b)) & 0xFF);
    xorWith(key->second, plain.data(), plain.size(), out.data() + HEADER);
}

void XorEncryptor::decrypt(const std::string& scrambled, std::string& out) {
    if (scrambled.size() < HEADER)
        throw Exception("wrong encrypted file");
    uint32_t version = 0;
    // Without the cast to uint8_t, a byte from 0x80 up could be sign-extended over the higher
    // bytes.
    for (std::size_t b = 0; b < HEADER; ++b)
        version |= uint32_t(static_cast<uint8_t>(scrambled[b])) << (8 * b);
    const auto key = keys_.find(static_cast<int32_t>(version));
    if (key == keys_.end())
        throw Exception("wrong encrypted file version");
    std::string plain(scrambled.size() - HEADER, '\0');
    xorWith(key->second, scrambled.data() + HEADER, plain.size(), plain.data());
    out = std::move(plain);
}

void XorEncryptor::setVersion(int32_t version) {
    // The upper bound holds only while the keys are numbered from 1 without gaps.
    if (version < 0 || version > static_cast<int32_t>(keys_.size()))
        throw Exception("Wrong encryptor version");
    version_ = version;
}

}  // namespace BV::Diorel::Infrastructure
