#pragma once
// Directories through the operating system.

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/String.h"

namespace BV::IO {

class Directory {
public:
    // Entry paths relative to the directory, in the order the system returns them;
    // recursive listings put each directory's contents right after it.
    static List<String> enumerate(String const& path, bool recursive);
    static bool exists(char const* path);
    static bool exists(String const& path);
    // Creates the directory with its missing ancestors; whether it exists afterwards.
    static bool createDirectory(String const& path);
};

}  // namespace BV::IO
