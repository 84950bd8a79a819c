#pragma once
// Lossless recordings (FFV1 in AVI) whose every frame stamps its index as a
// binary code of black and white squares along the top row, so a reader can
// tell which frame it got.

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace StereoTesting {

struct RecordingSpec {
    double fps = 30.0;
    int frames = 300;
    int width = 128;
    int height = 64;
};

// Writes the recording to `path`; false when the writer cannot.
bool writeIndexedRecording(const std::string& path, const RecordingSpec& spec);
// Writes `frames` (8-bit, 3 channels, one size) as a lossless recording;
// false when the writer cannot.
bool writeRecording(const std::string& path, const std::vector<cv::Mat>& frames, double fps);
// The frame of index `index`, as the writer stamps it (8-bit, 3 channels).
cv::Mat indexedFrame(int index, int width, int height);
// The index a frame carries; -1 when it carries none.
int frameIndexOf(const cv::Mat& frame);

// A file of opencv-doc's example data; tests that need one fail without it.
std::string openCvDocData(const std::string& name);

}  // namespace StereoTesting
