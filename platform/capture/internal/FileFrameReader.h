#pragma once
// Decodes the pictures of a file with FFmpeg into BGRA: one picture for a
// still image, or a video's frames in order, starting again at the end.

#include <memory>
#include <string>

#include "platform/capture/SyntheticCamera.h"

namespace Platform::Capture {

class FileFrameReader {
public:
    // Null with `error` set when the file holds no decodable video picture.
    static std::unique_ptr<FileFrameReader> open(const std::string& path, std::string& error);
    ~FileFrameReader();
    FileFrameReader(const FileFrameReader&) = delete;
    FileFrameReader& operator=(const FileFrameReader&) = delete;

    // True when the file holds a single picture.
    bool isStill() const { return still; }
    // The first picture (a still file's only one).
    const std::shared_ptr<const SyntheticPicture>& firstPicture() const { return first; }
    // The video's next picture (after the last, the first again) and how long
    // it is shown, in seconds; null with `error` set when decoding fails.
    std::shared_ptr<const SyntheticPicture> next(double& seconds, std::string& error);

    struct Impl;

private:
    explicit FileFrameReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
    std::shared_ptr<const SyntheticPicture> first;
    bool still = false;
    bool firstPending = false;  // the first picture is the next one handed out
};

}  // namespace Platform::Capture
