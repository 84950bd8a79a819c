#pragma once
// OpenCV's image codecs and video files for the engine, from the module that links them
// (Src/Image/OpenCV/Files), loaded on the first call rather than at the program's start.

#include <sys/types.h>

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
// Where the module is looked for for the program at `programPath`: a program of the build
// tree `buildTree` takes that tree's module folder, any other program the module folder of
// the install prefix `installPrefix` (<prefix>/lib/quor/). Never a folder found from where
// the program happens to be: a copy of it in a folder others can write would load
// whatever they put beside it.
std::vector<std::string> candidates(const std::string& programPath, const std::string& installPrefix,
                                    const std::string& buildTree);
// Why the module at `path` must not be loaded by a program that `programOwner` owns, or
// empty: it (after its links) and every folder above it must be owned by root or that
// owner; neither it nor its folder may be writable by others (world, or a group that is
// neither root's nor the owner's), and a folder above may be only with its sticky bit,
// where no one else can replace what is in it.
std::string refusal(const std::string& path, uid_t programOwner);
// The first candidate that passes refusal() for the owner of the running program, loads
// and answers; null, with each candidate's reason in `error`, when none does.
IOpenCVFiles* load(const std::vector<std::string>& candidates, std::string& error);
// The first candidate that loads, or the failing stand-in described at openCVFiles().
IOpenCVFiles& loadOrFail(const std::vector<std::string>& candidates);
}  // namespace OpenCVFilesLoading

}  // namespace BV
