#pragma once
// Keeps the engine network and the weight compressor in programs that only
// convert: nothing here calls them, so a static link could drop their code.

namespace ZavaVid::ModelConversion::DummyClassLoader {

// Runs once per process; has no effect.
void LoadClassesAndMethods();

}  // namespace ZavaVid::ModelConversion::DummyClassLoader
