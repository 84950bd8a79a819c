#pragma once
// Registers the 3D regressors' classes with the type registry (once; later calls do
// nothing). Runs at start-up; the object loader calls it explicitly.

namespace BV {
void registerFace3DClasses();
}  // namespace BV
