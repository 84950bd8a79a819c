#pragma once
// Encrypts and decrypts engine resource data: AES-256-CBC with an all-zero
// IV and PKCS#7 padding under one process-wide key. An encrypted file is the
// bare ciphertext (no header, no stored length, no IV).

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Src/Encryption/CryptorKeySetting.h"

namespace BV {

class Cryptor {
public:
    using byte = std::uint8_t;
    enum CryptorOperation { encrypt = 0, decrypt = 1 };

    // Replaces the key setting; only before the key was first prepared (false after).
    static bool setKeySetting(const CryptorKeySetting& setting);

    static void prepareKey();
    // The key buffer as it stands (zeros until prepared); does not prepare it.
    static const char* getKey();
    static int getAlignmentBytes();
    // Output space for op on size bytes: size for decrypt, the padded length for encrypt.
    static unsigned long alignSize(unsigned long size, CryptorOperation op);

    // The cipher call; in and out may be the same buffer, out holds alignSize bytes.
    // Returns the bytes produced, 0 on failure.
    static unsigned long _cryptData(const void* key, void* in, void* out, unsigned long length, CryptorOperation op);
    static unsigned long cryptData(void* in, void* out, unsigned long length, CryptorOperation op);
    static unsigned long encryptData(void* in, void* out, unsigned long length);
    static unsigned long decryptData(void* in, void* out, unsigned long length);

    // out: a new[] buffer the caller deletes with delete[]; null when the file
    // cannot be opened or read, or the cipher fails.
    static void cryptFileToMemory(const char* path, unsigned char*& out, unsigned long& outLength, CryptorOperation op);
    // Throws BV::FilterException "Cryptor: Can't open file" for a missing file;
    // a cipher failure gives an empty vector.
    static std::vector<byte> cryptFileToMemory(const char* path, CryptorOperation op);

    // Read-only memory streams over the result; null on failure.
    static FILE* cryptFile(const char* path, CryptorOperation op);
    static FILE* encryptFile(const char* path);
    static FILE* decryptFile(const char* path);

    // 0 when every byte reached the destination, else -1.
    static int cryptFileToFile(const char* source, const char* destination, CryptorOperation op);
    static int encryptFileToFile(const char* source, const char* destination);
    static int decryptFileToFile(const char* source, const char* destination);
};

}  // namespace BV
