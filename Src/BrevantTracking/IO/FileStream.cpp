#include "Src/BrevantTracking/IO/FileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include <cstdlib>
#include <string>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/Directory.h"
#include "Src/BrevantTracking/IO/Path.h"

namespace BV {

template <>
struct ObjectFields<IO::FileStream> {
    std::FILE* file = nullptr;
    int flags = 0;
    String backupPath{None{}};
    std::string targetPath;  // where a temporary file goes on a good close
    std::string temporaryPath;
    bool failed = false;
    bool committed = false;

    ~ObjectFields() { closeFile(); }

    void closeFile() {
        if (!file || !(flags & IO::FileStreamFlags::OWNED))
            return;
        bool good = !failed && std::fflush(file) == 0 && !std::ferror(file);
        good = std::fclose(file) == 0 && good;
        file = nullptr;
        if (!temporaryPath.empty()) {
            good = good && std::rename(temporaryPath.c_str(), targetPath.c_str()) == 0;
            if (!good)
                std::remove(temporaryPath.c_str());
        }
        if (!backupPath.isNone())
            std::remove(backupPath.c_str());
        committed = good;
        flags = 0;
        backupPath = String(None{});
        temporaryPath.clear();
    }
};

}  // namespace BV

namespace BV::IO {
namespace {

using FileStreamFields = Detail::VirtualObjectFields<FileStream>;

FileStreamFields& fieldsOf(FileStream const& s) { return Detail::ObjectDetails::fields<FileStreamFields>(s); }

bool copyFile(char const* from, char const* to) {
    std::FILE* in = std::fopen(from, "rb");
    if (!in)
        return false;
    std::FILE* out = std::fopen(to, "wb");
    bool good = out != nullptr;
    char buffer[8192];
    while (good) {
        std::size_t n = std::fread(buffer, 1, sizeof(buffer), in);
        if (n == 0)
            break;
        good = std::fwrite(buffer, 1, n, out) == n;
    }
    good = good && !std::ferror(in);
    std::fclose(in);
    if (out)
        good = std::fclose(out) == 0 && good;
    return good;
}

FileStream& standardStream(int which) {
    static FileStream* streams[3] = {new FileStream(stdin, FileStreamFlags::READ),
                                     new FileStream(stdout, FileStreamFlags::WRITE),
                                     new FileStream(stderr, FileStreamFlags::WRITE)};
    return *streams[which];
}

}  // namespace

std::FILE* (*FileStream::fileOpenReadFunction)(char const*, char const*) = &std::fopen;

FileStream::FileStream() {
    Detail::ObjectDetails::emplaceFields<FileStreamFields>(*this);
    Detail::ObjectDetails::setClass<FileStream>(*this);
}

FileStream::FileStream(std::FILE* file, int flags) : FileStream() {
    fieldsOf(*this).file = file;
    fieldsOf(*this).flags = flags;
}

FileStream::FileStream(String const& path, int mode, bool backup) : FileStream() {
    FileStreamFields& f = fieldsOf(*this);
    if (mode == MODE_READ) {
        if (path.view() == "*stdin*") {
            f.file = fieldsOf(standardStream(0)).file;
            f.flags = FileStreamFlags::READ;
            return;
        }
        f.file = fileOpenReadFunction(path.c_str(), "rb");
        f.flags = f.file ? FileStreamFlags::READ | FileStreamFlags::OWNED : 0;
        return;
    }
    if (path.view() == "*stdout*" || path.view() == "*stderr*") {
        f.file = fieldsOf(standardStream(path.view() == "*stdout*" ? 1 : 2)).file;
        f.flags = FileStreamFlags::WRITE;
        return;
    }
    if (!Directory::createDirectory(Path::getParentPath(path)))
        return;
    if (!backup) {
        f.file = std::fopen(path.c_str(), "wb");
        f.flags = f.file ? FileStreamFlags::WRITE | FileStreamFlags::OWNED : 0;
        return;
    }
    String backupPath = String::concatenate(path.view(), ".backup");
    if (copyFile(path.c_str(), backupPath.c_str()))
        f.backupPath = backupPath;
    // Created like any new file (0666 less the creation mask), under a name no one else uses.
    static std::atomic<unsigned> counter{0};
    std::string temporary(path.view());
    temporary.append(".partial-")
        .append(std::to_string(::getpid()))
        .append("-")
        .append(std::to_string(counter.fetch_add(1)));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        f.file = ::fdopen(fd, "wb");
    if (!f.file) {
        if (fd >= 0) {
            ::close(fd);
            std::remove(temporary.c_str());
        }
        if (!f.backupPath.isNone())
            std::remove(f.backupPath.c_str());
        f.backupPath = String(None{});
        return;
    }
    f.temporaryPath = temporary;
    f.targetPath = std::string(path.view());
    f.flags = FileStreamFlags::WRITE | FileStreamFlags::OWNED;
}

bool FileStream::canRead() const { return fieldsOf(*this).file && (fieldsOf(*this).flags & FileStreamFlags::READ); }

bool FileStream::canWrite() const { return fieldsOf(*this).file && (fieldsOf(*this).flags & FileStreamFlags::WRITE); }

void FileStream::flush() {
    if (fieldsOf(*this).file)
        std::fflush(fieldsOf(*this).file);
}

void FileStream::close() { fieldsOf(*this).closeFile(); }

bool FileStream::commit() {
    FileStreamFields& f = fieldsOf(*this);
    if (!f.file)
        return f.committed;
    if (!(f.flags & FileStreamFlags::OWNED))
        return !f.failed && std::fflush(f.file) == 0;
    f.closeFile();
    return f.committed;
}

void FileStream::abandon() {
    fieldsOf(*this).failed = true;
    fieldsOf(*this).closeFile();
}

std::size_t FileStream::readBuffer(void* buffer, std::size_t itemSize, std::size_t count) {
    if (!canRead() || itemSize == 0)
        return 0;
    return std::fread(buffer, itemSize, count, fieldsOf(*this).file);
}

std::size_t FileStream::writeBuffer(void const* buffer, std::size_t itemSize, std::size_t count) {
    if (!canWrite() || itemSize == 0)
        return 0;
    std::size_t written = std::fwrite(buffer, itemSize, count, fieldsOf(*this).file);
    if (written != count)
        fieldsOf(*this).failed = true;
    return written;
}

BV_REGISTER_CLASS(FileStream)

}  // namespace BV::IO
