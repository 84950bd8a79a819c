// Feeds arbitrary bytes to the file camera's reader the way a user's file reaches it: the
// bytes are written to a regular file whose name's extension the first byte picks (the
// probe weighs the name, and a playlist or list may hide behind a picture's extension),
// then the file is opened, a few pictures are read past the video's end (the loop starts
// it again), and the reader is stopped. A refused file is an error result; crashes, hangs
// and leaks are faults.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/capture/internal/FileFrameReader.h"

using Platform::Capture::FileFrameReader;

namespace {

// One folder for the process, removed at its end.
const std::string& folder() {
    static const std::string path = [] {
        char name[] = "/tmp/quor-file-reader-fuzz-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        std::atexit([] { ::rmdir(folder().c_str()); });
        return std::string(name);
    }();
    return path;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // FFmpeg's complaints about damaged files would slow every run.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    static const char* const EXTENSIONS[] = {"",      ".jpg", ".png", ".gif",  ".bmp", ".tif",
                                             ".webp", ".pgm", ".mp4", ".mov",  ".mkv", ".avi",
                                             ".webm", ".ts",  ".y4m", ".m3u8", ".txt", ".ffconcat"};
    const std::string path = folder() + "/input" + EXTENSIONS[data[0] % (sizeof EXTENSIONS / sizeof *EXTENSIONS)];
    if (!writeFile(path, data + 1, size - 1)) {
        ::unlink(path.c_str());
        return 0;
    }
    std::string error;
    if (auto reader = FileFrameReader::open(path, error)) {
        (void)reader->isStill();
        (void)reader->firstPicture();
        // Enough pictures to pass a short video's end and start it again.
        for (int i = 0; i < 12; ++i) {
            double seconds = 0;
            if (!reader->next(seconds, error))
                break;
        }
        // The camera stopping: the next read ends at once.
        reader->setInterrupted(true);
        double seconds = 0;
        (void)reader->next(seconds, error);
    }
    ::unlink(path.c_str());
    return 0;
}
