// resource-cipher <plain file> <enciphered file>: writes the file enciphered by the engine's
// resource cryptor, under the key setting this program is built with, the form in which the
// engine's programs read their enciphered core resources. The destination's folders are made;
// it appears whole or not at all.

#include "Src/Common/Base/ProgramStartUp.h"
#include "Src/Encryption/Cryptor.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc != 3) {
        std::fprintf(stderr, "usage: resource-cipher <plain file> <enciphered file>\n");
        return 2;
    }
    const std::filesystem::path destination(argv[2]);
    std::error_code error;
    if (destination.has_parent_path())
        std::filesystem::create_directories(destination.parent_path(), error);
    if (error) {
        std::fprintf(stderr, "resource-cipher: cannot make the folder of %s: %s\n", argv[2], error.message().c_str());
        return 1;
    }
    const std::string partial = destination.string() + ".part";
    if (BV::Cryptor::encryptFileToFile(argv[1], partial.c_str()) != 0) {
        std::filesystem::remove(partial, error);
        std::fprintf(stderr, "resource-cipher: cannot encipher %s into %s\n", argv[1], argv[2]);
        return 1;
    }
    std::filesystem::rename(partial, destination, error);
    if (error) {
        std::filesystem::remove(partial, error);
        std::fprintf(stderr, "resource-cipher: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
