// varora_feature_match: ORB features of two images, matched and voted, with
// the share that agrees with a ground-truth homography when one is given.
#include "Src/Common/Base/ProgramStartUp.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "src/OE/Localizer/tool/FeatureMatch.h"

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto options = OE::Localizer::Tool::ParseFeatureMatchArguments(arguments, std::cerr);
    if (!options)
        return 2;
    try {
        OE::Localizer::Tool::PrintFeatureMatch(OE::Localizer::Tool::RunFeatureMatch(*options), std::cout);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
