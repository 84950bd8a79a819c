// Writes the overlay lens archive of the engine's core resources with the engine's own
// scene and archive writers: overlay-lens-writer <work folder> <archive>.

#include "Src/Common/Base/ProgramStartUp.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Effects/Scene/OverlayEffect.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <work folder> <archive>\n", argv[0]);
        return 2;
    }
    try {
        using BV::Diorel::Infrastructure::OverlayEffect;
        BV::Diorel::Infrastructure::writeSceneLensArchive(OverlayEffect::lensDescription(), argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "overlay-lens-writer: %s\n", error.what());
        return 1;
    }
    return 0;
}
