#include "Src/Common/Base/ProgramStartUp.h"

#include <iostream>
#include <string>
#include <vector>

#include "src/OE/Multiview/tool/MapTool.h"

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return OE::MapTool::Run(args, std::cout, std::cerr);
}
