#pragma once
// AES-256-CBC with a zero IV and PKCS#7 padding over one buffer (in may be out).
// Returns 0 on success, CIPHER_PARAM_ERROR for a missing key or buffer or a
// length the cipher cannot take, any other non-zero value when the cipher
// fails (such as bad padding); produced gets the bytes written.

namespace BV::Detail {
// The status codes of the one-shot cipher call that the console lines name.
inline constexpr int CIPHER_PARAM_ERROR = -4300;
inline constexpr int CIPHER_BUFFER_TOO_SMALL = -4301;

int aes256CbcZeroIv(const unsigned char* key, const unsigned char* in, unsigned char* out, int length, bool decrypt,
                    int* produced);
}  // namespace BV::Detail
