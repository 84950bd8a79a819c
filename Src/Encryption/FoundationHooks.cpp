// Plugs the cryptor into engine files (Src/Common/IO/EncryptedFileOpener.h)
// in every program that links this library.
#include "Src/Common/IO/EncryptedFileOpener.h"
#include "Src/Encryption/Cryptor.h"

namespace {

bool install() {
    BV::IO::setEncryptedFileOpener([](const char* path) { return BV::Cryptor::decryptFile(path); });
    return true;
}

}  // namespace

// Kept by the linker in every program that links vistrel_encryption (quor_link_hooks).
extern "C" const bool quor_hooks_vistrel_encryption;
extern "C" const bool quor_hooks_vistrel_encryption = install();
