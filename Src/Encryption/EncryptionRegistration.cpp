// Plugs the cryptor into engine files (Src/Common/IO/EncryptedFileOpener.h)
// in every program that links this library.
#include "Src/Common/IO/EncryptedFileOpener.h"
#include "Src/Encryption/Cryptor.h"

namespace {

bool registerPlugins() {
    BV::IO::registerEncryptedFileOpener([](const char* path) { return BV::Cryptor::decryptFile(path); });
    return true;
}

}  // namespace

// Kept by the linker in every program that links vistrel_encryption (quor_keep_registration).
extern "C" const bool quor_registration_vistrel_encryption;
extern "C" const bool quor_registration_vistrel_encryption = registerPlugins();
