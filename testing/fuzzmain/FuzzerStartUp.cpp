// The start-up of every fuzzer without an initialiser of its own: libFuzzer calls this
// once before the first input. (A fuzzer with its own calls BV::StartUp::initialiseProgram.)
#include "Src/Common/Base/ProgramStartUp.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    (void)argc;
    (void)argv;
    BV::StartUp::initialiseProgram();
    return 0;
}
