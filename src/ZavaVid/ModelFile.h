#pragma once
// Reading a file of the models folder (a network, its constants or its
// configuration) without trusting it: only a regular file (links followed) of
// at least one byte and at most a stated size is read; a FIFO, a device, a
// folder or an oversized file is refused before anything blocks or is
// allocated for it. The reason names the file.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ZavaVid::ModelFile {

namespace ModelFileLimits {
// Far above the largest network of the models folder (the face mesh, 2.5 MB;
// the attention backbone, a few MB), far below what would stall a frame.
constexpr std::uint64_t MAX_NETWORK_BYTES = 256ull * 1024 * 1024;
// A model's JSON configuration or constants.
constexpr std::uint64_t MAX_CONFIGURATION_BYTES = 16ull * 1024 * 1024;
}  // namespace ModelFileLimits

class ModelFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Empty when `path` is a regular file of 1 to `maxBytes` bytes, else why not
// ("<path> is a FIFO, not a regular file", "<path> holds N bytes, more than M").
std::string problem(const std::string& path, std::uint64_t maxBytes);

// The whole file; throws ModelFileError with the reason. Never blocks on a
// FIFO (opened without waiting for a writer, then refused).
std::string read(const std::string& path, std::uint64_t maxBytes);

// The process's memory of files that failed to load: a file that failed is
// not tried again while it stays the same file (same inode, size and change
// time), so a damaged network costs one attempt, not one per frame. Each
// failure is logged once, at warning level, naming the file and the reason.
// Thread-safe.
namespace Failures {
// The reason the same file failed before, else empty.
std::string known(const std::string& path);
void remember(const std::string& path, const std::string& reason);
// For tests: forgets every failure.
void forgetAll();
}  // namespace Failures

}  // namespace ZavaVid::ModelFile
