// The main of every benchmark program: the program's start-up, then Google Benchmark, then
// the program's end.
#include "Src/Common/Base/ProgramEnd.h"
#include "Src/Common/Base/ProgramStartUp.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BV::StartUp::finishProgram();
    return 0;
}
