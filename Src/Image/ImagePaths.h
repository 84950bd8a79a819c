#pragma once
// File-name helpers shared by image saving, decoders and the resource manager.

#include <string>

namespace BV {

// Trailing "/" removed, then the text after the last "/" or "\".
std::string getPathFileName(const std::string& path);
// Lower-cased text after the last "." of the file name; "" when it has none.
std::string getPathExtension(const std::string& path);

}  // namespace BV
