#pragma once
// The two passes that turn a calibration's local polynomials into a dense
// rectification map, one band of rows per part: the weighted blend of the
// polynomials near each pixel, and the inpainting of the pixels where no
// blend came out.

#include <opencv2/core/utility.hpp>

#include <vector>

#include "src/PellinCV/Depth/ORVCalibData.h"

namespace ORV_STEREO {

// Rows of part range [first, last) of a rectangle cut into bands of
// `rowsPerPart` rows.
cv::Range bandRows(const cv::Rect& rect, int rowsPerPart, int first, int last);

class ExtractPolynomsInParallel : public cv::ParallelLoopBody {
public:
    // `map` is two-channel float, `mask` 8-bit of the same size; `inverseTable`
    // picks the calibration's table for inverse maps.
    ExtractPolynomsInParallel(int parts, cv::Mat& map, cv::Mat& mask, const ORV_CalibData* calibration,
                              const std::vector<poly_recti_data>& polynomials, float radiusSquared,
                              const cv::Rect& rect, bool inverseTable);
    void operator()(const cv::Range& range) const override;

private:
    cv::Mat& m_map;
    cv::Mat& m_mask;
    const ORV_CalibData* m_calibration;
    const std::vector<poly_recti_data>& m_polynomials;
    float m_radiusSquared;
    bool m_inverseTable;
    cv::Rect m_rect;
    int m_rowsPerPart;
};

// Each band is inpainted with up to 16 context rows on either side, all read
// from the map as it was when the body was built, so no band sees rows that
// a neighbour has already filled; only the band's own rows are written back.
class ComputeInpaintParallel : public cv::ParallelLoopBody {
public:
    ComputeInpaintParallel(int parts, cv::Mat& map, const cv::Mat& mask, const cv::Rect& rect);
    void operator()(const cv::Range& range) const override;

private:
    int m_rowsPerPart;
    cv::Mat& m_map;
    cv::Mat m_mask;
    cv::Rect m_rect;
    cv::Mat m_before;  // the rectangle of the map before any band is written
};

}  // namespace ORV_STEREO
