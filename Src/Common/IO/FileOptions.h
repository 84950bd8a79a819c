#pragma once
// How an engine file is opened.

#include <cstdint>

namespace BV::IO {

enum class FileAccess : std::int32_t { Read = 0, Write = 1, ReadEncrypted = 2 };

// Bit set.
enum class FileOptions : std::uint32_t {
    None = 0,
    FromBundle = 1,  // the path is relative to the core resources folder
    Encrypted = 2,   // the file is stored encrypted
    Text = 4,        // text mode (no "b"); only open and tryOpen honour it
};

constexpr FileOptions operator|(FileOptions a, FileOptions b) {
    return static_cast<FileOptions>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr FileOptions operator&(FileOptions a, FileOptions b) {
    return static_cast<FileOptions>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool hasOption(FileOptions set, FileOptions option) { return (set & option) != FileOptions::None; }

}  // namespace BV::IO
