#pragma once
// Folder walks, scrambling and unscrambling a folder's files in place or into
// a fresh private copy, and deleting a tree without following links.

#include <functional>
#include <string>

namespace ZavaVid::FileUtils {

using PathVisitor = std::function<bool(const std::string& path)>;

// A path that is no folder (or is a symbolic link), or a folder that cannot be
// listed, goes to onFile; a folder goes to onDirectory (may be empty) and, when that agrees, its entries are
// walked. The first false ends the walk with false.
bool WalkPathRecursive(const std::string& path, const PathVisitor& onFile, const PathVisitor& onDirectory);

// Scrambles every file below the folder in place.
bool ObfuscateDirectoryRecursive(const std::string& path);

// Unscrambles the folder into a new folder beside it, `source` (without
// trailing slashes) + "_" + a random number, made private (0700) and never one
// that exists already; false when six names were taken.
bool DeobfuscateDirectoryRecursive(const std::string& source, std::string& destination);

// Removes the path and everything below it; symbolic links are removed, not
// followed. Errors are ignored.
void DeletePathRecursive(const std::string& path);

}  // namespace ZavaVid::FileUtils
