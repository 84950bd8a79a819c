#pragma once
// Registers the pipeline library's classes with the type registry (once; later calls do
// nothing). Runs at start-up; the object loader calls it explicitly.

namespace BV {
void registerPipelineClasses();
}  // namespace BV
