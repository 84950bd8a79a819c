#pragma once
// Makes sure every class a pipeline description may name is registered before one is
// loaded: static libraries drop object files no code refers to, and with them their
// start-up registrations, so the loader calls each library's registration explicitly.

namespace BV {

class DummyObjectLoader {
public:
    // Once per process, from any thread; later calls return at once.
    static void initialize();
};

}  // namespace BV
