/*
 * Holds one process-wide maker function and calls it to build a context's experiment readers,
 * failing when none is installed.
 */
#include "Src/Diorel/Core/IEngineExperiments.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/LibraryStartUp.h"

namespace BV::Diorel::Experiments {

namespace {
EngineExperimentsMaker& installed() {
    // A function-local static is initialised on first use, so a registration from another file's
    // static initialiser cannot run too early.
    static EngineExperimentsMaker maker = nullptr;
    return maker;
}
}  // namespace

void registerEngineExperimentsMaker(EngineExperimentsMaker maker) { installed() = maker; }

std::unique_ptr<IEngineExperiments> makeEngineExperiments(const DiorelContext* context) {
    if (!installed()) {
        StartUp::requireInitialised("vistrel_scene_systems", "the engine experiment readers");
        throw Exception("No maker installed for the engine experiment readers");
    }
    return installed()(context);
}

}  // namespace BV::Diorel::Experiments
