// Writes the scrambled form of an engine model (FOLDER/scrambled.dnn) and a
// lens archive holding it (FOLDER/lens.lns, entry "scrambled.dnn"), for
// trying zavavid_run on every kind of model source.
//
//   zavavid_pack_model MODEL FOLDER

#include "Src/Common/Base/ProgramStartUp.h"

#include <fstream>
#include <iostream>
#include <string>

#include "lns/FolderPacking.h"
#include "src/ZavaVid/ObfuscationUtils.h"

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc != 3) {
        std::cerr << "usage: zavavid_pack_model MODEL FOLDER\n";
        return 2;
    }
    std::ifstream model(argv[1], std::ios::binary);
    const std::string scrambled = std::string(argv[2]) + "/scrambled.dnn";
    std::ofstream out(scrambled, std::ios::binary | std::ios::trunc);
    if (!model || !out) {
        std::cerr << "zavavid_pack_model: cannot read " << argv[1] << " or write " << scrambled << "\n";
        return 1;
    }
    ZavaVid::ObfuscationUtils::WriteObfuscationHeader(out);
    ZavaVid::ObfuscationUtils::Obfuscate(model, out);
    out.close();
    if (!out || !BV::packPathToArchive(scrambled, std::string(argv[2]) + "/lens.lns", 3)) {
        std::cerr << "zavavid_pack_model: writing failed\n";
        return 1;
    }
    return 0;
}
