#pragma once
// AES-256-CBC with a zero IV and PKCS#7 padding over one buffer (in may be out).
// Returns 0 on success, CIPHER_PARAM_ERROR for a missing key or buffer or a
// length the cipher cannot take, any other non-zero value when the cipher
// fails (such as bad padding); produced gets the bytes written.

namespace BV::Detail {
// The status codes of the one-shot cipher call that the console lines name.
inline constexpr int CIPHER_PARAM_ERROR = -4300;
inline constexpr int CIPHER_BUFFER_TOO_SMALL = -4301;

// Starts the cipher library without its clean-up at process exit. That clean-up frees
// every thread's cipher state while threads may still be ending: a QThread's wait()
// returns before its thread-local destructors run, which then free the same state.
// What the library holds is the process's until it ends.
bool startCipherLibrary();

int aes256CbcZeroIv(const unsigned char* key, const unsigned char* in, unsigned char* out, int length, bool decrypt,
                    int* produced);
}  // namespace BV::Detail
