#pragma once
// Registers the runtime core's description classes with the type registry (once; later
// calls do nothing). The object loader calls it explicitly.

namespace BV {
void registerCoreClasses();
}  // namespace BV
