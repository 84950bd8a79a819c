/*
 * Fills a header and four record lists, then flattens them into the bytes of a calibration buffer.
 * Both ready-made calibrations start from standardCalibration and overwrite only the slots that
 * differ, so a changed default there reaches them too. They give all four lists the same records
 * and finish in writeCalibrationBuffer, which alone decides the byte layout.
 */
#include "testing/stereo/CalibrationBuffers.h"

#include <cstring>

#include "testing/stereo/PolynomialRecords.h"

namespace StereoTesting {

using namespace ORV_STEREO::CalibBuffer;

namespace {

template <class T>
void put(std::vector<unsigned char>& out, T value) {
    // Copies the value as it lies in memory, in the host's byte order. T comes from the argument,
    // so a record field changed to a type of another size shifts everything after it.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

CalibrationContents standardCalibration() {
    CalibrationContents c;
    auto& h = c.header;
    // Set before the rest, since the slots left unset below copy this value.
    h[UNSET_MARKER] = -12345.0f;
    h[VERSION] = 3.1f;
    h[INPUT_HEIGHT] = h[INPUT_HEIGHT + 2] = 480.0f;
    h[INPUT_HEIGHT + 1] = h[INPUT_HEIGHT + 3] = 640.0f;
    h[BASELINE] = 60.0f;
    // Sizes step by 2 slots and camera values by 3: set 0 fills 201, 202 and 230 to 232, set 1
    // fills 203, 204 and 233 to 235.
    for (const int set : {0, 1}) {
        h[201 + 2 * set] = 480.0f;  // rectified height, width
        h[202 + 2 * set] = 640.0f;
        h[230 + 3 * set] = 500.0f;  // focal length, principal point
        h[231 + 3 * set] = 319.5f;
        h[232 + 3 * set] = 239.5f;
        h[236 + 2 * set] = h[237 + 2 * set] = h[UNSET_MARKER];  // right principal point: the left one
    }
    h[GRID_RESOLUTION] = 10.0f;
    h[BOARD_SQUARES] = 48.0f;
    h[CROP_HALF_HEIGHT] = 240.0f;
    h[CROP_HALF_WIDTH] = h[UNSET_MARKER];
    h[FOCAL_NUMERATOR] = 50.0f;
    h[FOCAL_DENOMINATOR] = 1.0f;
    h[FORWARD_SIGMOID] = h[INVERSE_SIGMOID] = 30.0f;
    h[FORWARD_SIGMOID + 1] = h[INVERSE_SIGMOID + 1] = 3.0f;
    h[MIN_WEIGHT] = 0.3f;
    h[INVERSE_WIDTH] = 640.0f;
    h[INVERSE_HEIGHT] = 480.0f;
    return c;
}

std::vector<unsigned char> smallBoardCalibration(float version) {
    CalibrationContents c = standardCalibration();
    c.header[VERSION] = version;
    c.header[GRID_RESOLUTION] = 1.0f;
    c.header[CROP_HALF_HEIGHT] = 24.0f;
    c.header[FORWARD_SIGMOID] = c.header[INVERSE_SIGMOID] = 100.0f;
    c.header[FORWARD_SIGMOID + 1] = c.header[INVERSE_SIGMOID + 1] = 10.0f;
    c.header[INVERSE_WIDTH] = 64.0f;
    c.header[INVERSE_HEIGHT] = 48.0f;
    // The divisors are the last grid pixel, so (63, 47) maps to (1, 1). The 72 x 56 domain runs 8
    // pixels past the 64 x 48 grid on each axis.
    c.forwardLeft = c.forwardRight = c.inverseLeft = c.inverseRight =
        fitPolynomialRecords(cv::Size(72, 56), 8, 8, [](float x, float y) { return cv::Vec2f(x / 63.0f, y / 47.0f); });
    return writeCalibrationBuffer(c);
}

std::vector<unsigned char> identityCalibration(cv::Size view, float focal, float baseline, int gridStep) {
    constexpr int RECORD_SPACING = 16;  // grid pixels
    constexpr int MARGIN = 8;           // records past the edge keep the blend even there
    CalibrationContents c = standardCalibration();
    auto& h = c.header;
    const float width = static_cast<float>(view.width), height = static_cast<float>(view.height);
    const float step = static_cast<float>(gridStep);
    h[INPUT_HEIGHT] = h[INPUT_HEIGHT + 2] = height;
    h[INPUT_HEIGHT + 1] = h[INPUT_HEIGHT + 3] = width;
    h[BASELINE] = baseline;
    const cv::Point2f centre((width - 1.0f) / 2.0f, (height - 1.0f) / 2.0f);
    for (const int set : {0, 1}) {
        h[201 + 2 * set] = height;
        h[202 + 2 * set] = width;
        h[230 + 3 * set] = focal;
        h[231 + 3 * set] = centre.x;
        h[232 + 3 * set] = centre.y;
    }
    // One grid pixel a square; the extended camera's focal length is the
    // rectified one over the step, so the grid samples every step-th pixel.
    const int rows = view.height / gridStep;
    h[GRID_RESOLUTION] = 1.0f;
    h[BOARD_SQUARES] = static_cast<float>(rows);
    h[FOCAL_NUMERATOR] = focal / step;
    h[FOCAL_DENOMINATOR] = 1.0f;
    // Computed from the header, so the grid slots above must be final by now; the crop and inverse
    // widths below follow from it.
    const cv::Size grid = ORV_STEREO::getGridSize(h);
    h[CROP_HALF_HEIGHT] = static_cast<float>(rows / 2);
    h[CROP_HALF_WIDTH] = static_cast<float>(grid.width / 2);
    h[FORWARD_SIGMOID] = h[INVERSE_SIGMOID] = 100.0f;
    h[FORWARD_SIGMOID + 1] = h[INVERSE_SIGMOID + 1] = 10.0f;
    h[INVERSE_WIDTH] = static_cast<float>(grid.width);
    h[INVERSE_HEIGHT] = static_cast<float>(rows);
    // Grid pixel g lies at g - crop - p on the extended camera, which sees
    // the rectified pixel step (g - crop - p) + centre: that view pixel.
    const cv::Rect crop = ORV_STEREO::getExtendedLUTCropFromLUTOrig(h, true);
    const cv::Point2f p = ORV_STEREO::getExtendedLUTCameraPPoint(h, true);
    // Substituting gives view x = step * g + ox. If crop.x + p.x were 80, with step 4 and centre
    // 319.5, ox would be -0.5 and grid pixel 10 would see view x 39.5.
    const float ox = centre.x - step * (static_cast<float>(crop.x) + p.x);
    const float oy = centre.y - step * (static_cast<float>(crop.y) + p.y);
    // Dividing by width - 1 and height - 1 puts the last view pixel at 1, so both sides of the
    // view must exceed one pixel.
    const cv::Matx23f normalised(step / (width - 1.0f), 0.0f, ox / (width - 1.0f), 0.0f, step / (height - 1.0f),
                                 oy / (height - 1.0f));
    c.forwardLeft = c.forwardRight = c.inverseLeft = c.inverseRight =
        affineRecords(cv::Size(grid.width + MARGIN, grid.height + MARGIN), RECORD_SPACING, normalised);
    return writeCalibrationBuffer(c);
}

std::vector<unsigned char> writeCalibrationBuffer(const CalibrationContents& contents, bool writeCounts) {
    ORV_STEREO::ORVCalibHeader header = contents.header;
    // This order fixes both the count slot each list uses and the order of the records in the
    // buffer.
    const std::vector<ORV_STEREO::poly_recti_data>* lists[4] = {&contents.forwardLeft, &contents.forwardRight,
                                                                &contents.inverseLeft, &contents.inverseRight};
    // Without this the header's own counts stay, so a caller can write counts that disagree with
    // the lists.
    if (writeCounts)
        for (int a = 0; a < 4; ++a)
            header[static_cast<std::size_t>(RECORD_COUNTS + a)] = static_cast<float>(lists[a]->size());
    std::vector<unsigned char> out;
    for (const float slot : header)
        put(out, slot);
    for (const auto* list : lists)
        for (const ORV_STEREO::poly_recti_data& record : *list) {
            // Written field by field, so struct padding never reaches the buffer.
            put(out, record.weightValue);
            put(out, record.centreX);
            put(out, record.centreY);
            for (int k = 0; k < RECORD_TERMS; ++k)
                put(out, record.xCoefficients[k]);
            for (int k = 0; k < RECORD_TERMS; ++k)
                put(out, record.yCoefficients[k]);
        }
    return out;
}

}  // namespace StereoTesting
