#pragma once
// OpenCV's image codecs and video files for the engine, from the module that links them
// (Src/Image/OpenCV/Files), loaded on the first call rather than at the program's start.

#include <string>
#include <vector>

#include "Src/Image/OpenCV/Files/IOpenCVFiles.h"

namespace BV {

// The loaded module's instance. Where the module is missing or does not load, one that
// fails every call as OpenCV reports a file it cannot use (an empty picture, false, a
// video that does not open), after one error line saying which files were tried and why.
// Thread-safe; the module stays loaded.
IOpenCVFiles& openCVFiles();

namespace OpenCVFilesLoading {
// Where the module is looked for, in order, for the program at `programPath`: below its
// installed prefix (<prefix>/bin/<program> -> <prefix>/lib/quor/), then, for a program of
// the build tree `buildTree`, that tree's module folder.
std::vector<std::string> candidates(const std::string& programPath, const std::string& buildTree);
// The first candidate that loads and answers; null, with each candidate's reason in
// `error`, when none does.
IOpenCVFiles* load(const std::vector<std::string>& candidates, std::string& error);
// The first candidate that loads, or the failing stand-in described at openCVFiles().
IOpenCVFiles& loadOrFail(const std::vector<std::string>& candidates);
}  // namespace OpenCVFilesLoading

}  // namespace BV
