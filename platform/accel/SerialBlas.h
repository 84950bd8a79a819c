#pragma once
// Debian's serial OpenBLAS hands its matrix routines (gemm, gemv) work buffers from one
// table it does not lock: two callers at once can be given the same buffer and overwrite
// each other's packed panels, so a product comes out wrong. Every caller in the process
// that may run beside another (the inference engine's layers, the tracking graphs) makes
// those calls under this one lock; the vector routines use no work buffer.

#include <mutex>

namespace accel {

std::mutex& serialBlasLock();

}  // namespace accel
