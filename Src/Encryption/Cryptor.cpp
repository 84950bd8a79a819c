#include "Src/Encryption/Cryptor.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "Src/Common/Exceptions.h"
#include "Src/Common/IO/MemFile.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Encryption/internal/OpenSslCipher.h"

namespace BV {
namespace {

constexpr int AES_BLOCK_BYTES = 16;

struct KeyState {
    std::mutex settingMutex;
    CryptorKeySetting setting = CryptorKeySetting::defaults();
    std::once_flag prepared;
    std::atomic<bool> isPrepared{false};
    char key[32] = {};
};

KeyState& keyState() {
    static KeyState state;
    return state;
}

// Reads the whole stream into a new[] buffer with room for the cipher's output.
bool readWhole(FILE* file, unsigned char*& buffer, unsigned long& length, Cryptor::CryptorOperation op) {
    buffer = nullptr;
    length = 0;
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    long end = std::ftell(file);
    if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    length = static_cast<unsigned long>(end);
    unsigned long room = Cryptor::alignSize(length, op);
    buffer = new (std::nothrow) unsigned char[room > 0 ? room : 1];
    if (!buffer)
        return false;
    if (length > 0 && MemFile::read(file, buffer, length) != length) {
        delete[] buffer;
        buffer = nullptr;
        return false;
    }
    return true;
}

}  // namespace

bool Cryptor::setKeySetting(const CryptorKeySetting& setting) {
    KeyState& state = keyState();
    std::lock_guard lock(state.settingMutex);
    if (state.isPrepared.load()) {
        BV_LOG_WARNING("Cryptor: the key is in use already; the new key setting is ignored\n");
        return false;
    }
    state.setting = setting;
    return true;
}

void Cryptor::prepareKey() {
    KeyState& state = keyState();
    std::call_once(state.prepared, [&state] {
        std::lock_guard lock(state.settingMutex);
        auto key = state.setting.deriveKey();
        std::memcpy(state.key, key.data(), key.size());
        state.isPrepared.store(true);
    });
}

const char* Cryptor::getKey() { return keyState().key; }

int Cryptor::getAlignmentBytes() { return AES_BLOCK_BYTES; }

unsigned long Cryptor::alignSize(unsigned long size, CryptorOperation op) {
    if (op == decrypt)
        return size;
    return (size + AES_BLOCK_BYTES) / AES_BLOCK_BYTES * AES_BLOCK_BYTES;
}

unsigned long Cryptor::_cryptData(const void* key, void* in, void* out, unsigned long length, CryptorOperation op) {
    int produced = 0;
    // A length the output room (length plus one block) cannot hold is a parameter error.
    int status = Detail::CIPHER_PARAM_ERROR;
    if (length <= static_cast<unsigned long>(INT_MAX - AES_BLOCK_BYTES))
        status = Detail::aes256CbcZeroIv(static_cast<const unsigned char*>(key), static_cast<const unsigned char*>(in),
                                         static_cast<unsigned char*>(out), static_cast<int>(length), op != encrypt,
                                         &produced);
    if (status != 0) {
        std::printf("ACHTUNG Decryption!!!! %d %ld\n", static_cast<int>(length), static_cast<long>(produced));
        if (status == Detail::CIPHER_BUFFER_TOO_SMALL)
            std::printf("Buffer!");
        else if (status == Detail::CIPHER_PARAM_ERROR)
            std::printf("Param!");
        return 0;
    }
    return static_cast<unsigned long>(produced);
}

unsigned long Cryptor::cryptData(void* in, void* out, unsigned long length, CryptorOperation op) {
    prepareKey();
    return _cryptData(getKey(), in, out, length, op);
}

unsigned long Cryptor::encryptData(void* in, void* out, unsigned long length) {
    return cryptData(in, out, length, encrypt);
}

unsigned long Cryptor::decryptData(void* in, void* out, unsigned long length) {
    return cryptData(in, out, length, decrypt);
}

void Cryptor::cryptFileToMemory(const char* path, unsigned char*& out, unsigned long& outLength, CryptorOperation op) {
    out = nullptr;
    outLength = 0;
    FILE* file = Utils::openResourceFile(path, "rb");
    if (!file)
        return;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    bool read = readWhole(file, buffer, length, op);
    std::fclose(file);
    if (!read) {
        BV_LOG_ERROR("Cryptor: could not read %s\n", path);
        return;
    }
    prepareKey();
    unsigned long produced = _cryptData(getKey(), buffer, buffer, length, op);
    if (length > 0 && produced == 0) {
        delete[] buffer;
        return;
    }
    out = buffer;
    outLength = produced;
}

std::vector<Cryptor::byte> Cryptor::cryptFileToMemory(const char* path, CryptorOperation op) {
    FILE* file = Utils::openResourceFile(path, "rb");
    if (!file) {
        BV_LOG_DEBUG("ERROR: Can't open file %s", path);
        throw FilterException("", 0, path ? path : "", "Cryptor: Can't open file");
    }
    std::vector<byte> bytes;
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        end = std::ftell(file);
    if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return bytes;
    }
    const unsigned long length = static_cast<unsigned long>(end);
    bytes.assign(alignSize(length, op), 0);
    std::size_t got = length > 0 ? MemFile::read(file, bytes.data(), length) : 0;
    std::fclose(file);
    if (got != length) {
        BV_LOG_ERROR("Cryptor: could not read %s\n", path);
        return {};
    }
    prepareKey();
    bytes.resize(_cryptData(getKey(), bytes.data(), bytes.data(), length, op));
    return bytes;
}

FILE* Cryptor::cryptFile(const char* path, CryptorOperation op) {
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    cryptFileToMemory(path, buffer, length, op);
    if (!buffer)
        return nullptr;
    return MemFile::memFileRead(buffer, length, true);
}

FILE* Cryptor::encryptFile(const char* path) { return cryptFile(path, encrypt); }

FILE* Cryptor::decryptFile(const char* path) { return cryptFile(path, decrypt); }

int Cryptor::cryptFileToFile(const char* source, const char* destination, CryptorOperation op) {
    unsigned char* raw = nullptr;
    unsigned long length = 0;
    cryptFileToMemory(source, raw, length, op);
    std::unique_ptr<unsigned char[]> buffer(raw);
    if (!buffer)
        return -1;
    FILE* file = std::fopen(destination, "wb");
    if (!file)
        return -1;
    bool written = length == 0 || std::fwrite(buffer.get(), 1, length, file) == length;
    written = std::fclose(file) == 0 && written;
    return written ? 0 : -1;
}

int Cryptor::encryptFileToFile(const char* source, const char* destination) {
    return cryptFileToFile(source, destination, encrypt);
}

int Cryptor::decryptFileToFile(const char* source, const char* destination) {
    return cryptFileToFile(source, destination, decrypt);
}

}  // namespace BV
