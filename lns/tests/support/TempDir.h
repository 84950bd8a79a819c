/*
 * Gives a test a directory of its own for as long as a TempDir object lives, with helpers that
 * write and read whole files as strings. Paths from file() are of use only until the object is
 * destroyed, as its destructor deletes the directory.
 */
#pragma once
// A scratch folder under /tmp removed with everything in it at the end of a test.

#include <cstdlib>
#include <string>

#include "lns/File.h"

namespace LNSTest {

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/lns-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() {
        std::string command = "rm -rf '" + path_ + "'";
        (void)std::system(command.c_str());
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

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

inline std::string readStream(FILE* file) {
    std::string text;
    char buffer[997];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

}  // namespace LNSTest
