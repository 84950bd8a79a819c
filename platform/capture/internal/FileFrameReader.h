#pragma once
// Decodes the pictures of a file with FFmpeg into BGRA: one picture for a
// still image, or a video's frames in order, starting again at the end.
// Only a regular file is read, with the picture and video formats of a camera
// (no playlists or references to other files), pictures past 8192 pixels a
// side are refused from their header, and every FFmpeg call is bounded.

#include <cstdint>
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
    // From any thread: while set, a running or later next() ends at its next
    // read or picture with an error ("Stopped").
    void setInterrupted(bool interrupted);
    // The file's size once a read found that it shrank while it played; -1 before.
    int64_t shrunkTo() const;

    struct Impl;

private:
    explicit FileFrameReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
    std::shared_ptr<const SyntheticPicture> first;
    bool still = false;
    bool firstPending = false;  // the first picture is the next one handed out
};

}  // namespace Platform::Capture
