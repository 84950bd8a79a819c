/*
 * Refers to the engine network and the compressor from a branch that is never taken, so the linker
 * sees them used; call_once keeps repeated or concurrent calls harmless.
 */
#include "src/ZavaVid/ModelConversion/DummyClassLoader.h"

#include <mutex>
#include <thread>

#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/ModelCompressor.h"

namespace ZavaVid::ModelConversion::DummyClassLoader {

void LoadClassesAndMethods() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never true at run time; the compiler cannot know that.
        if (std::this_thread::get_id() == std::thread::id()) {
            // A default thread::id stands for no thread, so a running thread's id can't equal it.
            Network::Darido network;
            ModelCompressor compressor;
            compressor.estimateCompressedModelByteSize(network);
        }
    });
}

}  // namespace ZavaVid::ModelConversion::DummyClassLoader
