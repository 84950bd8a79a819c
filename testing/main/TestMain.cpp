// The main of every test program: the program's start-up, then GoogleTest, then the
// program's end (background work and worker threads brought to rest before the static
// objects go).
#include "Src/Common/Base/ProgramEnd.h"
#include "Src/Common/Base/ProgramStartUp.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    BV::StartUp::finishProgram();
    return status;
}
