#pragma once
// The global functions every lens script can call: print, version numbers,
// the native-object null test, profiling sessions and scopes, and named
// wall-clock measurements.
namespace BV::Diorel::Scripting {

class Binder;

namespace CommonBinder {

constexpr int CORE_VERSION = 134;
constexpr int DIOREL_VERSION = 1;
constexpr int FILE_VERSION = 1;

void bindScript(Binder& binder);

}  // namespace CommonBinder
}  // namespace BV::Diorel::Scripting
