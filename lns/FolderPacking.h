#pragma once
// Packs a file (one entry, its file name) or a folder (entries "/a.png",
// "/sub/b.bin", ...) into a zstd lens archive at destination.

#include <string>

namespace BV {

bool packPathToArchive(const std::string& source, const std::string& destination, int level);

}  // namespace BV
