#include "platform/coreimage/BandedCascade.h"

#include <algorithm>

namespace Platform::CoreImage {

namespace {

// OpenCV's grouping of a scan's windows into boxes.
constexpr double GROUP_EPS = 0.2;

}  // namespace

bool BandedCascade::load(const std::string& path, double step, const std::vector<int>& starts, int end) {
    copies_.clear();
    bands_.clear();
    for (std::size_t i = 0; i < starts.size(); ++i)
        bands_.push_back({starts[i], (i + 1 < starts.size() ? starts[i + 1] : end) - 1});
    if (!bands_.empty() && end == 0)
        bands_.back().largest = 0;
    // Parsed once: the copies are built from the parsed file.
    cv::FileStorage file;
    try {
        file.open(path, cv::FileStorage::READ);
    } catch (const cv::Exception&) {
        return false;
    }
    if (!file.isOpened())
        return false;
    while (copies_.size() < bands_.size()) {
        auto copy = std::make_unique<cv::CascadeClassifier>();
        if (!copy->read(file.getFirstTopLevelNode()) && !copy->load(path)) {
            copies_.clear();
            return false;
        }
        copies_.push_back(std::move(copy));
    }
    step_ = step;
    found_.assign(bands_.size(), {});
    return true;
}

void BandedCascade::addScans(const cv::Mat& picture, int smallest, std::vector<std::function<void()>>& jobs) {
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        found_[i].clear();
        const int from = std::max(smallest, bands_[i].smallest);
        const int to = bands_[i].largest;
        if (to > 0 && to < from)
            continue;
        jobs.push_back([this, i, from, to, picture] {
            copies_[i]->detectMultiScale(picture, found_[i], step_, 0, 0, cv::Size(from, from), cv::Size(to, to));
        });
    }
}

Boxes BandedCascade::grouped(int neighbours) {
    Boxes result;
    for (const std::vector<cv::Rect>& band : found_)
        result.boxes.insert(result.boxes.end(), band.begin(), band.end());
    cv::groupRectangles(result.boxes, result.support, neighbours, GROUP_EPS);
    return result;
}

}  // namespace Platform::CoreImage
