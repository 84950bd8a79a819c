#pragma once
// Runs a test program again with its user folders (HOME and the XDG folders) in a fresh
// folder, for programs whose code reads values from them before main: the run again
// reads the fresh ones. The folder goes when that run ends.

#include <string>

namespace QuorTesting {

// In the first run, makes the folder and starts the program again in its place, with the
// same arguments (no return); in the run again, returns at once. Callable from a static
// initialiser: `const bool inFreshHome = (QuorTesting::runInFreshHome(), true);`.
void runInFreshHome();
// The fresh home of this run ("" before runInFreshHome).
std::string freshHome();

}  // namespace QuorTesting
