// The main of every test program: the program's start-up, then GoogleTest.
#include "Src/Common/Base/ProgramStartUp.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
