// The one place that calls the cipher library: AES-256-CBC, zero IV, PKCS#7.
#include "Src/Encryption/internal/OpenSslCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace BV::Detail {

bool startCipherLibrary() { return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1; }

int aes256CbcZeroIv(const unsigned char* key, const unsigned char* in, unsigned char* out, int length, bool decrypt,
                    int* produced) {
    static const unsigned char ZERO_IV[16] = {};
    *produced = 0;
    if (!key || length < 0 || (length > 0 && (!in || !out)))
        return CIPHER_PARAM_ERROR;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context)
        return -1;
    int status = -1;
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key, ZERO_IV, decrypt ? 0 : 1) == 1 &&
        EVP_CIPHER_CTX_set_padding(context, 1) == 1 && EVP_CipherUpdate(context, out, &written, in, length) == 1) {
        *produced = written;
        if (EVP_CipherFinal_ex(context, out + written, &finalWritten) == 1) {
            *produced = written + finalWritten;
            status = 0;
        }
    }
    EVP_CIPHER_CTX_free(context);
    return status;
}

}  // namespace BV::Detail
