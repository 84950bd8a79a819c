#pragma once
// Clean-ups of an 8-bit one-channel segmentation mask, applied in place.
// The contour-based ones treat any non-zero pixel as foreground and leave
// only 0 and 255. None keeps state between calls.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>
#include <vector>

namespace seg {

class Postprocessor {
public:
    virtual ~Postprocessor() = default;
    virtual void operator()(cv::Mat* mask) = 0;
};

// Drops segments whose outline encloses at most `ratio` of the mask's area;
// the survivors come back solid (holes filled).
class SegmentPruner : public Postprocessor {
public:
    explicit SegmentPruner(float ratio) : ratio(ratio) {}
    void operator()(cv::Mat* mask) override;

    float ratio;
};

// Gaussian blur of side 2 * radius + 1, then a linear ramp of `ramp_width`
// (a share of the grey range, clamped to [0.0001, 1]) centred on mid-grey.
class BorderFeather : public Postprocessor {
public:
    BorderFeather() = default;
    BorderFeather(int radius, float ramp_width);
    void operator()(cv::Mat* mask) override;

    int radius = 5;
    float ramp_width = 0.2f;
};

// Keeps the segment with the longest outline, holes filled.
class LargestSegmentHoleFiller : public Postprocessor {
public:
    void operator()(cv::Mat* mask) override;
};

// Fills background enclosed by foreground and drops foreground islands
// enclosed by background; foreground touching the border always stays.
class SkyHoleFiller : public Postprocessor {
public:
    void operator()(cv::Mat* mask) override;
};

// The outline (every boundary pixel) of the segment with the most outline
// points, in mask coordinates; empty for a mask without foreground.
void largest_contour(const cv::Mat& mask, std::vector<cv::Point>& contour);

}  // namespace seg
