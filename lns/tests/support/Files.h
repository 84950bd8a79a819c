/*
 * Moves whole contents between strings and files; a file that cannot be opened reads as
 * "<missing>", which keeps it apart from an empty one.
 */
#pragma once
// Whole-file reads and writes through the codec's own file type, for tests.

#include <cstdio>
#include <string>

#include "lns/File.h"

namespace LNSTest {

inline void writeText(const std::string& path, const std::string& text) {
    LNS::File file(path, "wb");
    file.writeBytes(text.data(), text.size());
}

inline std::string readText(const std::string& path) {
    LNS::File file(path, "rb");
    if (!file.isOpened())
        return "<missing>";
    auto bytes = file.readAll();
    return std::string(bytes.begin(), bytes.end());
}

// Reads from the stream's current position to its end and leaves closing it to the caller.
inline std::string readStream(FILE* file) {
    std::string text;
    char buffer[997];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

}  // namespace LNSTest
