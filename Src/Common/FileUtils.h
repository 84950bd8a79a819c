#pragma once
// Whole-file and folder helpers. Tests and copies hand "lns://" paths to the
// archive file system; everything else goes to the platform's file system.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ios>
#include <iosfwd>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "Src/Common/Base/Callable.h"

namespace BV {

class ResourceAccessor;

class FileUtils {
public:
    using PathHandler = Common::Callable<void(const std::string& path)>;

    static std::size_t getFileSize(FILE* file);
    static std::ifstream openIFStream(const std::string& path, std::ios_base::openmode mode);
    static std::ofstream openOFStream(const std::string& path, std::ios_base::openmode mode);

    // From the current position to the end.
    static std::vector<std::uint8_t> readFileToVector(FILE* file);
    // Throws BV::FileNotFoundException when the file cannot be opened.
    static std::vector<std::uint8_t> readFileToVector(const std::string& path);
    static std::string readFileToString(FILE* file);
    static std::string readFileToString(const std::string& path);
    // Up to n bytes from the current position; the stream is rewound afterwards.
    static std::vector<std::uint8_t> readFirstBytesOfFile(FILE* file, std::size_t n);
    // Creates the folders on the way; false unless every byte reached the file.
    static bool writeToFile(const std::string& path, const void* data, std::size_t size);
    // Readers see the old content or the new, never a torn file: the bytes go to a
    // temporary file beside `path` (named path + ATOMIC_TEMP_SUFFIX + letters), which is
    // flushed to disk and then renamed over `path`. `beforeRename` runs between the two
    // steps; an exception from it leaves the temporary file behind, as a crash would.
    // The file is the user's only (0600) and missing folders are made 0700, whatever
    // the umask.
    static constexpr const char* ATOMIC_TEMP_SUFFIX = ".tmp-";
    static bool writeToFileAtomically(const std::string& path, const void* data, std::size_t size,
                                      const std::function<void()>& beforeRename = {});

    static bool checkFileExist(const std::string& path);
    static bool isDirectory(const std::string& path);
    static bool isFile(const std::string& path);
    static bool checkPathExists(const std::string& path);

    // Up to and including the last "/" (or, without one, the last "\").
    static std::string getFileDirectory(const std::string& path);
    static std::string getFilenameFromPath(const std::string& path);

    // Absolute paths only; missing parents are created.
    static bool createDirectoryWithFilesystemPath(const std::string& path);
    // The same, the missing folders made the user's only (0700) whatever the umask;
    // folders that exist are left as they are.
    static bool createPrivateDirectory(const std::string& path);
    // A file, or a folder with everything in it. Symbolic links are removed
    // themselves, never followed.
    static bool remove(const std::string& path);
    static bool copyFile(const std::string& source, const std::string& destination);
    // Refuses an existing destination folder.
    static bool copyDir(const std::string& source, const std::string& destination);
    // Calls the handler for every file under path (depth first, unsorted), or
    // once with path itself when it is not a folder. Every entry gets its own
    // copy of the handler. A link back to a folder on the way down is skipped,
    // so link cycles cannot make the walk loop.
    static void recursiveSearchWithHandler(const std::string& path, PathHandler handler);
    // folder + 12 random letters/digits (+ "." + extension); a name not in use.
    static std::string generateRandomFilepath(const std::string& folder, const std::string& extension);

    // Packs a file (one entry, its file name) or a folder (entries "/a.png",
    // "/sub/b.bin", ...) into a zstd lens archive at destination; level 22 by default.
    static bool compressPathToLns(const std::string& source, const std::string& destination);
    static bool compressPathToLns(const std::string& source, const std::string& destination, int level);

    static std::shared_ptr<ResourceAccessor> getPathAccessor(std::string path);
    static void traceOpenFiles();
};

}  // namespace BV
