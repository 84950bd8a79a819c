#pragma once
// Core ML's model compilation. This platform has no Core ML, so the stand-in
// checks what Core ML would refuse in a model of the kinds our converter
// writes (layer kinds and the system version they need, connections, array
// shapes, weight sizes) and writes the compiled folder; nothing loads it.

#include <string>

namespace quor::coreml {

// Compiles the model file into the folder `compiledPath` (an old one is
// removed first). Throws std::runtime_error saying what is wrong.
void CompileModel(const std::string& modelPath, const std::string& compiledPath);

// Loads a compiled folder: never possible here, throws std::runtime_error.
void LoadCompiledModel(const std::string& compiledPath);

// Tests only: the next `count` compilations fail as a busy system's would.
void FailNextCompilationsForTesting(int count);

}  // namespace quor::coreml
