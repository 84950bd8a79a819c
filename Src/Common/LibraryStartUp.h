#pragma once
// What the libraries' initialisers (Src/Common/Base/ProgramStartUp.h) record as they run,
// so that code needing one can fail naming it when a program's start-up skipped it.

#include <string>
#include <string_view>
#include <vector>

namespace BV::StartUp {

// Called by a library's initialiser: the library is now initialised in this program.
void libraryInitialised(std::string_view library);
bool isInitialised(std::string_view library);
// The libraries initialised so far, in the order their initialisers ran.
std::vector<std::string> initialisedLibraries();
// Throws BV::Exception naming `library` unless its initialiser ran; `user` says what needs it.
void requireInitialised(std::string_view library, std::string_view user);

}  // namespace BV::StartUp
