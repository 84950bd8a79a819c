/*
 * Writes a small set of face model resources, then points the engine at the folder that holds
 * them. The model is first written as plain text and then enciphered into the file under
 * "Candide/", so a failure of the cipher step ends in an exception.
 */
#include "testing/facemodel/FaceCoreResources.h"

#include "Src/Common/Utils.h"
#include "Src/Encryption/Cryptor.h"
#include "testing/base/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace BV::Testing {

void writeFaceCoreResources(const std::string& folder) {
    const auto write = [&](const std::string& name, const std::string& content) {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    };
    write("Landmarks/triangulation.txt", "1 2 3\n2 3 4\n");
    write("Landmarks/triangulation_with_mouth.txt", "1 2 3 x 4");
    std::ostringstream model;
    model << "115\n";
    // Lays the vertices out 11 to a row, 0.1 apart: i = 0 gives (-0.5, -0.5), and i = 114 gives
    // column 4 of row 10, (-0.1, 0.5). The last row therefore has only 5 vertices.
    for (int i = 0; i < 115; ++i)
        model << (i % 11 - 5) * 0.1 << ' ' << (i / 11 - 5) * 0.1 << " 0\n";
    model << "1\n0 1 11\n1\n1\n3 0 1 0\n0 0\n1\n1\n3 1 0 0\n0\n0\n0\n";
    const std::string plain = write("model.txt", model.str());
    // Writing empty content creates the "Candide" folder and the target file before the cipher
    // step opens it.
    const std::string cipher = write("Candide/candide3reduce14AU", "");
    if (Cryptor::encryptFileToFile(plain.c_str(), cipher.c_str()) != 0)
        throw std::runtime_error("cannot encipher the test Candide model");
}

const std::string& registerFaceCoreResources() {
    // Kept for the whole program (the engine caches paths under it), removed at its exit.
    static const QuorTesting::TempFolder folder;
    // A static initialiser runs once even with several threads calling. If it throws, it counts as
    // not run, and the next call tries again in the same folder.
    static const bool installed = [] {
        writeFaceCoreResources(folder.path());
        Utils::setCoreResourcePath(folder.path() + "/");
        return true;
    }();
    (void)installed;
    return folder.path();
}

}  // namespace BV::Testing
