#pragma once
// Core resources for the face model's tests: the triangle tables of
// "Landmarks/" and a default enciphered Candide model (a 115-vertex grid with
// one shape and one action unit), written once per test program into a folder
// that becomes the engine's core resources path.

#include <string>

namespace BV::Testing {

// The folder, made and installed on the first call.
const std::string& registerFaceCoreResources();
// The same files written into `folder`, for programs that install their own core folder.
void writeFaceCoreResources(const std::string& folder);

}  // namespace BV::Testing
