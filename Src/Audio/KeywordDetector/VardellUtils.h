#pragma once

#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

// File access of the keyword model readers: one replaceable process-wide
// opener (the engine installs its archive-aware one) and an in-memory stream.
namespace VardellUtils {

using OpenResourceDelegate = std::function<FILE*(const char* path, const char* mode)>;

// Replaces the opener for all later opens; set once, before models are read.
void setOpenResourceDelegate(OpenResourceDelegate delegate);
// Calls the opener; an empty one throws std::bad_function_call.
FILE* openResourceFile(const char* path, const char* mode);
// The whole file through the opener; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::vector<char>& bytes);

// Reads an owned byte array from start to end; no positioning.
class MemoryBuffer : public std::streambuf {
public:
    explicit MemoryBuffer(std::vector<char> bytes);

private:
    std::vector<char> bytes_;
};

class MemoryStream : public std::istream {
public:
    explicit MemoryStream(std::vector<char> bytes);

private:
    MemoryBuffer buffer_;
};

// The whole file through the opener; a file that cannot be opened gives an
// empty stream.
std::unique_ptr<MemoryStream> openMemoryStream(const std::string& path);

}  // namespace VardellUtils
