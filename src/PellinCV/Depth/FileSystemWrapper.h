#pragma once
// The one place where the stereo code opens files by path. By default files
// come from the local file system; once a host installs its own opener, every
// path goes through it and images are decoded from the bytes it serves.

#include <opencv2/core/mat.hpp>

#include <cstdio>
#include <functional>
#include <string>

namespace ORV_STEREO {

class FileSystemWrapper {
public:
    using FileOpenCallback = std::function<FILE*(const char* path, const char* mode)>;

    // Replaces the opener for the rest of the process; after an empty
    // callback every open throws std::bad_function_call.
    static void setFileOpenCallback(const FileOpenCallback& callback);
    // The opener's stream (null when the open failed); the caller fcloses it.
    static FILE* openFile(const char* path, const char* mode);
    // The decoded image (flags as cv::imread's; -1 keeps depth and channels),
    // empty when the file cannot be opened, its size is unknown or it does not
    // decode; an empty file served by a callback throws OpenCV's exception.
    static cv::Mat readImage(const std::string& path, int flags);
};

}  // namespace ORV_STEREO
