#pragma once
// A program's end: work that must be over before the program's static objects are destroyed
// (background work still running, worker threads that would end while the process tears
// itself down). Libraries add a finisher from their initialiser (ProgramStartUp.h); the
// program's main runs them, the last added first, as the last thing it does (else they run
// at exit, after the static objects made since the start-up are gone but before the
// libraries are unloaded):
//
//     const int status = RUN_ALL_TESTS();
//     BV::StartUp::finishProgram();
//     return status;

namespace BV::StartUp {

inline constexpr int MAX_PROGRAM_FINISHERS = 16;

// Adds `finish` (once, however often it is added); past MAX_PROGRAM_FINISHERS it is dropped.
void atProgramEnd(void (*finish)());
// Runs the finishers added so far, once: a second call does nothing.
void finishProgram();

}  // namespace BV::StartUp
