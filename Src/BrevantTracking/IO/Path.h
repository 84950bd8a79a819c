#pragma once
// Paths as text; "/" and "\" are both separators. Only getModificationTime touches
// the file system.

#include <chrono>

#include "Src/BrevantTracking/Data/String.h"

namespace BV::IO {

class Path {
public:
    static String join(String const& a, String const& b);
    static String getExtension(String const& path);
    static String getFileName(String const& path);
    static String getFileNameWithoutExtension(String const& path);
    static String addSuffix(String const& path, String const& suffix);
    static String getParentPath(String const& path);
    static String normalizePath(String const& path);
    // The epoch when the file cannot be examined.
    static std::chrono::system_clock::time_point getModificationTime(String const& path);
};

}  // namespace BV::IO
