#pragma once
// A program's start-up: the libraries that plug into the layers below them (an archive
// file system, a context reader, scene systems, script bindings) do it in initialisers of
// their own, and each program runs them through one call, the first thing its main does:
//
//     BV::StartUp::initialiseProgram();
//
// The build makes this function for each program (cmake/QuorStartUp.cmake): it calls the
// initialiser of every library the program links, lowest level first, once. A program that
// skips it, or does not link a library, fails where that library is first needed, naming it.

namespace BV::StartUp {

// Defined in each program by its start-up list; every call after the first does nothing.
__attribute__((visibility("hidden"))) void initialiseProgram();

}  // namespace BV::StartUp
