/*
 * Runs the program's start-up step first, then passes the arguments without the program name to
 * Run, whose status becomes the exit code.
 */
#include "Src/Common/Base/ProgramStartUp.h"

#include <iostream>
#include <string>
#include <vector>

#include "src/OE/optical_flow/tool/FlowTool.h"

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    return OE::FlowTool::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
