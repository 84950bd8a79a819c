#pragma once
// How engine files open encrypted resources (FileAccess::ReadEncrypted): the
// resource cryptor (Src/Encryption) installs its decrypting opener here when
// it is linked into a program. Without it opening one fails naming that library.

#include <cstdio>

namespace BV::IO {

// A stream of the decrypted contents of `path`; null when it cannot be read.
using EncryptedFileOpener = FILE* (*)(const char* path);

void registerEncryptedFileOpener(EncryptedFileOpener opener);
EncryptedFileOpener encryptedFileOpener();

}  // namespace BV::IO
