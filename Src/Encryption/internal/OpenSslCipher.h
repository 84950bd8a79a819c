#pragma once
// AES-256-CBC with a zero IV and PKCS#7 padding over one buffer (in may be out).
// Returns 0 on success; produced gets the bytes written.

namespace BV::Detail {
int aes256CbcZeroIv(const unsigned char* key, const unsigned char* in, unsigned char* out, int length, bool decrypt,
                    int* produced);
}
