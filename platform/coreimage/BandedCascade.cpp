#include "platform/coreimage/BandedCascade.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Platform::CoreImage {

namespace {

// OpenCV's grouping of a scan's windows into boxes.
constexpr double GROUP_EPS = 0.2;

int scaled(int side, double by) { return static_cast<int>(std::lround(side * by)); }

}  // namespace

bool BandedCascade::load(const std::string& path, double step, const std::vector<BandSpec>& bands) {
    copies_.clear();
    bands_ = bands;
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
    window_ = copies_.empty() ? cv::Size() : copies_.front()->getOriginalWindowSize();
    step_ = step;
    found_.assign(bands_.size(), {});
    return true;
}

void BandedCascade::addScans(const cv::Mat& picture, const cv::Rect& content, int smallest,
                             std::vector<std::function<void()>>& jobs) {
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        found_[i].clear();
        const BandSpec& band = bands_[i];
        const int from = std::max(smallest, band.smallest);
        if (band.largest > 0 && band.largest < from)
            continue;
        cv::Rect region(0, 0, picture.cols, picture.rows);
        // A reduced picture is cheap to scan whole, and its margin windows join the grouping of the
        // larger faces' windows: without them a brush-stroke box of a painting kept its place.
        if (band.largest > 0 && band.pictureScale >= 1.0) {
            const int grow = band.largest * 3 / 4;
            region &= cv::Rect(content.x - grow, content.y - grow, content.width + 2 * grow, content.height + 2 * grow);
        }
        if (region.empty())
            continue;
        jobs.push_back([this, i, from, band, region, scanned = picture(region)] {
            const double by = band.pictureScale;
            cv::Mat resized = scanned;
            if (by != 1.0)
                cv::resize(scanned, resized, cv::Size(), by, by, by < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
            // Window sides in the resized picture; never under the cascade's own window.
            const int low = std::max(scaled(from, by), window_.width);
            const int high = band.largest > 0 ? scaled(band.largest, by) : 0;
            if (high > 0 && high < low)
                return;
            copies_[i]->detectMultiScale(resized, found_[i], step_, 0, 0, cv::Size(low, low), cv::Size(high, high));
            for (cv::Rect& box : found_[i])
                box = cv::Rect(scaled(box.x, 1.0 / by), scaled(box.y, 1.0 / by), scaled(box.width, 1.0 / by),
                               scaled(box.height, 1.0 / by)) +
                      region.tl();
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
