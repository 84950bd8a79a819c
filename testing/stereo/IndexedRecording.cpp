/*
 * Paints a number into a frame as a row of black and white cells, reads it back from the cell
 * centres, and writes such frames or given ones to a lossless video. Stamping and reading share
 * the cell size and bit order, lowest bit leftmost.
 */
#include "testing/stereo/IndexedRecording.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace StereoTesting {

namespace {
// 16 cells of 8 pixels need 128 columns; index 65536 would read back as 0.
constexpr int BITS = 16;
constexpr int CELL = 8;  // pixels per bit, wide enough to survive chroma subsampling
}  // namespace

cv::Mat indexedFrame(int index, int width, int height) {
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar(40, 90, 160));
    // A narrower frame loses its high bits: 64 columns hold 8 of them, and frameIndexOf rejects
    // such a frame.
    for (int bit = 0; bit < BITS && (bit + 1) * CELL <= width; ++bit) {
        const bool set = ((index >> bit) & 1) != 0;
        frame(cv::Rect(bit * CELL, 0, CELL, CELL)).setTo(set ? cv::Scalar::all(255) : cv::Scalar::all(0));
    }
    return frame;
}

int frameIndexOf(const cv::Mat& frame) {
    if (frame.empty() || frame.type() != CV_8UC3 || frame.rows < CELL || frame.cols < BITS * CELL)
        return -1;
    int index = 0;
    for (int bit = 0; bit < BITS; ++bit) {
        const cv::Vec3b centre = frame.at<cv::Vec3b>(CELL / 2, bit * CELL + CELL / 2);
        // Bright in every channel is 1, dark in every channel is 0, and anything between means no
        // stamp: the plain background (40, 90, 160) gives -1.
        if (centre[0] > 200 && centre[1] > 200 && centre[2] > 200)
            index |= 1 << bit;
        else if (centre[0] > 50 || centre[1] > 50 || centre[2] > 50)
            return -1;
    }
    return index;
}

bool writeIndexedRecording(const std::string& path, const RecordingSpec& spec) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), spec.fps,
                           cv::Size(spec.width, spec.height));
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < spec.frames; ++i)
        writer.write(indexedFrame(i, spec.width, spec.height));
    // Closes the file before returning, so a caller can read it at once.
    writer.release();
    return true;
}

bool writeRecording(const std::string& path, const std::vector<cv::Mat>& frames, double fps) {
    if (frames.empty())
        return false;
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), fps, frames[0].size());
    if (!writer.isOpened())
        return false;
    for (const cv::Mat& frame : frames)
        writer.write(frame);
    writer.release();
    return true;
}

std::string openCvDocData(const std::string& name) { return std::string(QUOR_OPENCV_DOC_DATA) + "/" + name; }

}  // namespace StereoTesting
