// Plugs the cryptor into engine files (Src/Common/IO/EncryptedFileOpener.h)
// in the start-up of every program that links this library.
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/LibraryStartUp.h"
#include "Src/Common/IO/EncryptedFileOpener.h"
#include "Src/Encryption/Cryptor.h"
#include "Src/Encryption/internal/OpenSslCipher.h"

namespace {

bool registerPlugins() {
    BV::IO::registerEncryptedFileOpener([](const char* path) { return BV::Cryptor::decryptFile(path); });
    return true;
}

}  // namespace

namespace BV::StartUp {

// vistrel_encryption's initialiser, called by the start-up of every program that links it.
void initialiseEncryption() {
    if (!Detail::startCipherLibrary())
        throw Exception("vistrel_encryption: the cipher library (OpenSSL) cannot start");
    registerPlugins();
    libraryInitialised("vistrel_encryption");
}

}  // namespace BV::StartUp
