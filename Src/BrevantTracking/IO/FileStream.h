#pragma once
// A stream over a C standard-library file. "*stdin*" (reading), "*stdout*" and
// "*stderr*" (writing) name the process's standard streams. Writing with backup
// writes a temporary file beside the path and renames it over the path on a good
// close, so the previous file survives a failed write; meanwhile the previous file
// is also copied to the path plus ".backup", which the close removes.

#include <cstdio>

#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"

namespace BV::IO {

namespace FileStreamFlags {
inline constexpr int READ = 1;
inline constexpr int WRITE = 2;
inline constexpr int OWNED = 4;
}  // namespace FileStreamFlags

class FileStream : public BinaryStream {
    BV_OBJECT_HANDLE(FileStream, BinaryStream)

public:
    static constexpr int MODE_READ = 1;
    static constexpr int MODE_WRITE = 2;

    FileStream(String const& path, int mode, bool backup);
    FileStream(std::FILE* file, int flags);

    // Every opening for reading goes through it (mode "rb"); std::fopen by default.
    static std::FILE* (*fileOpenReadFunction)(char const* path, char const* mode);

    bool canRead() const override;
    bool canWrite() const override;
    void flush() override;
    void close() override;
    std::size_t readBuffer(void* buffer, std::size_t itemSize, std::size_t count) override;
    std::size_t writeBuffer(void const* buffer, std::size_t itemSize, std::size_t count) override;

    // Closes the stream; whether everything written reached the path.
    bool commit();
    // Closes the stream; a file written with backup leaves the previous file in place.
    void abandon();

private:
    FileStream();
};

}  // namespace BV::IO
