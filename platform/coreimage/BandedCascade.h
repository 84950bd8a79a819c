// A cascade classifier scanned in bands of window sides at the same time, each band on
// a copy of the cascade of its own and a thread of its own (BandScans). OpenCV's own scan is parallel
// only while no other thread of the process is inside one of OpenCV's parallel loops
// (one flag for the whole process); otherwise it runs the whole scan on the calling
// thread, which made a frame's face search cost its full time on one core whenever the
// camera's conversions or another tracker overlapped it.
#pragma once
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform::CoreImage {

// A cascade's boxes with how many of its windows hit each.
struct Boxes {
    std::vector<cv::Rect> boxes;
    std::vector<int> support;
};

// Window sides from `smallest` to `largest` (0: no limit), in pixels of the searched picture,
// scanned on the picture resized by `pictureScale`. Above 1 a band reaches faces smaller than
// the cascade's window; below 1 its windows step two pixels of the smaller picture where
// OpenCV steps one from twice the window on, which keeps a quarter of the large sizes' cost.
struct BandSpec {
    int smallest = 0;
    int largest = 0;
    double pictureScale = 1.0;
};

class BandedCascade {
public:
    // False when the cascade does not load.
    bool load(const std::string& path, double step, const std::vector<BandSpec>& bands);
    bool empty() const { return copies_.empty(); }
    std::size_t bands() const { return copies_.size(); }

    // The scans of `picture` of window sides from `smallest` on, ungrouped, one job a band.
    // `content` is the part of the picture that is not a margin of repeated edges: a band of
    // bounded sides on the picture itself or enlarged scans only windows that hold at least a
    // quarter of its largest side of it (a band on a reduced picture scans all of it).
    void addScans(const cv::Mat& picture, const cv::Rect& content, int smallest,
                  std::vector<std::function<void()>>& jobs);
    // The boxes of the scans run, grouped as OpenCV's scan groups them.
    Boxes grouped(int neighbours);

private:
    double step_ = 1.1;
    cv::Size window_;
    std::vector<std::unique_ptr<cv::CascadeClassifier>> copies_;
    std::vector<BandSpec> bands_;
    std::vector<std::vector<cv::Rect>> found_;
};

}  // namespace Platform::CoreImage
