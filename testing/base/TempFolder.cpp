/*
 * Makes a uniquely named folder on construction, reads and writes test files, and deletes the
 * folder's whole tree on destruction.
 */
#include "testing/base/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace QuorTesting {

TempFolder::TempFolder() : TempFolder(std::filesystem::temp_directory_path().string()) {}

TempFolder::TempFolder(const std::string& parent) {
    std::string pattern = (std::filesystem::path(parent) / "quor-test-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());  // mode 0700
    if (!made)
        throw std::runtime_error("TempFolder: cannot make a temporary folder");
    path_ = made;
}

TempFolder::~TempFolder() {
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& name, const std::string& content) const {
    std::string full = file(name);
    // `name` may contain folders: for "a/b.txt" this makes "a" first, since opening a stream
    // creates no folders.
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    // The unnamed stream closes at the end of this statement, so the content is written out before
    // the path is returned.
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

std::string TempFolder::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace QuorTesting
