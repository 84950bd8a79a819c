#pragma once
// The engine's file handle: a move-only owner of a C stream and the path it
// was opened under. Reads go through the resource open path (normalised
// paths, "lns://" archive entries), encrypted resources through the cryptor.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/IO/FileOptions.h"

namespace BV::IO {

class File {
public:
    File(FILE* handle, const std::string& path);
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    static std::optional<File> tryOpen(const std::string& path, FileAccess access,
                                       FileOptions options = FileOptions::None);
    static File open(const std::string& path, FileAccess access, FileOptions options = FileOptions::None);
    static FileAccess getReadFileAccess(FileOptions options);
    // Always binary. FromBundle puts the core resources folder in front.
    static std::optional<File> tryOpenRead(const std::string& path, FileOptions options = FileOptions::None);
    static File openRead(const std::string& path, FileOptions options = FileOptions::None);
    static std::optional<File> tryOpenRead(const FileInfo& info, FileOptions options = FileOptions::None);
    static File openRead(const FileInfo& info, FileOptions options = FileOptions::None);
    static File openWrite(const std::string& path);
    // The platform's cache-file hook; there is none on this platform.
    static bool isCacheAvailable();
    static std::optional<File> tryOpenCache(const std::string& path, FileAccess access);

    void write(const std::uint8_t* data, std::size_t length);
    bool tryWrite(const std::uint8_t* data, std::size_t length) noexcept;

    // Measured once per handle; later writes do not change it.
    std::size_t getSize() const;
    int seek(std::size_t offset, bool fromCurrent) const;
    std::vector<std::uint8_t> readAllBytes() const;
    std::size_t readBytes(void* buffer, std::size_t length) const;
    std::string readAllText() const;
    // One line of at most 4095 characters, with its "\n" when it fits; "" at the end.
    std::string readLine() const;

    void close();
    bool isOpen() const { return handle_ != nullptr; }
    FILE* getHandle() const { return handle_; }
    // Gives up ownership of the handle (the file is left closed).
    FILE* releaseHandle();
    const std::string& getPath() const { return path_; }

    static std::string trimFilename(std::string path);
    static std::string getFileExtension(const std::string& name);
    // Content hash (cache key): equal bytes give equal hashes.
    static std::uint64_t calculateFileHash(const FileInfo& info);
    static std::uint64_t calculateHash(const std::vector<std::uint8_t>& bytes);

private:
    FILE* handle_;
    std::string path_;
    mutable std::optional<std::size_t> size_;
};

}  // namespace BV::IO
