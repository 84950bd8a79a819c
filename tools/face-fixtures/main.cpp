// face-fixtures <core resources folder> [--seed N] [--renders N] [--levels N] [--trees N]:
// writes the synthetic Candide model, the landmark triangulations and the tracking data
// (Tracking.xml with its fitted models) under the folder. The same arguments give the
// same bytes.

#include "Src/Common/Base/ProgramStartUp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tools/face-fixtures/FixtureWriters.h"

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc < 2) {
        std::fprintf(
            stderr, "usage: face-fixtures <core resources folder> [--seed N] [--renders N] [--levels N] [--trees N]\n");
        return 2;
    }
    QuorFaceFixtures::FitSettings settings;
    for (int i = 2; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seed") == 0)
            settings.seed = static_cast<std::uint32_t>(value);
        else if (std::strcmp(argv[i], "--renders") == 0 && value > 0)
            settings.renders = value;
        else if (std::strcmp(argv[i], "--levels") == 0 && value > 0)
            settings.levels = value;
        else if (std::strcmp(argv[i], "--trees") == 0 && value > 0)
            settings.treesPerLevel = value;
        else {
            std::fprintf(stderr, "face-fixtures: unknown option %s %s\n", argv[i], argv[i + 1]);
            return 2;
        }
    }
    try {
        QuorFaceFixtures::writeFaceFixtures(argv[1], settings);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "face-fixtures: %s\n", error.what());
        return 1;
    }
    std::printf("face fixtures written to %s (%d renders, %d levels of %d trees)\n", argv[1], settings.renders,
                settings.levels, settings.treesPerLevel);
    return 0;
}
