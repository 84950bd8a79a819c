#pragma once
// A stereo device's factory calibration buffer (".clb"): a 4096-byte header
// of 1024 float slots, then the patch records of the forward tables (and,
// from version 3.1, of the inverse tables). ORV_CalibData parses it and
// blends the records into rectification look-up tables: for each camera a
// forward table (board-crop pixel -> input pixel) and on request an inverse
// one (input pixel -> extended-crop pixel). The free functions give the
// board grid's geometry from the header alone.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ORV_STEREO {

namespace PolyRectification {
constexpr int WEIGHT_TABLE_SIZE = 1024;
// Table entry i belongs to the squared centre distance i / this scale.
constexpr float DISTANCE_SCALE = 0.00639375f;
constexpr int MONOMIALS = 16;
}  // namespace PolyRectification

// One local polynomial: source position around a centre, over the monomials
// x^4, x^3y, x^2y^2, xy^3, y^4, x^3, xy^2, x^2y, y^3, x^2, xy, y^2, x, y, 1, -
// (x the map column, y the map row; the 16th coefficient is unused).
struct poly_recti_data {
    float weight = 0.0f;  // square of weightValue
    std::int16_t weightValue = 0;
    std::int16_t centreX = 0;
    std::int16_t centreY = 0;
    float xCoefficients[PolyRectification::MONOMIALS] = {};
    float yCoefficients[PolyRectification::MONOMIALS] = {};
};

namespace CalibBuffer {
constexpr std::size_t HEADER_BYTES = 4096;
constexpr std::size_t HEADER_SLOTS = 1024;
constexpr std::size_t RECORD_BYTES = 126;
constexpr int RECORD_TERMS = 15;
constexpr int MAX_RECORDS = 1024;  // the blend keeps one table's patches in arrays of this size
constexpr int MAX_GRID_SIDE = 8192;
constexpr int MAX_INPUT_SIDE = 32767;
constexpr float SQUARE_BOARD_TYPE = 1315.0f;
constexpr float INVERSE_VERSION = 3.1f;
constexpr int INPAINT_MARGIN = 10;
// Header slots.
constexpr int TYPE = 1;
constexpr int VERSION = 4;
constexpr int INPUT_HEIGHT = 20;  // set m: + 2m; the width follows
constexpr int BASELINE = 26;
constexpr int GRID_RESOLUTION = 74;
constexpr int RECORD_COUNTS = 210;  // forward left, forward right, inverse left, inverse right
constexpr int CROP_HALF_HEIGHT = 244;
constexpr int CROP_HALF_WIDTH = 246;
constexpr int BOARD_SQUARES = 250;
constexpr int FOCAL_NUMERATOR = 251;
constexpr int FOCAL_DENOMINATOR = 252;
constexpr int PRINCIPAL_OFFSET = 253;  // left x, y; right x, y
constexpr int FORWARD_SIGMOID = 401;   // centre, scale
constexpr int MIN_WEIGHT = 408;
constexpr int INVERSE_SIGMOID = 411;
constexpr int INVERSE_WIDTH = 419;
constexpr int INVERSE_HEIGHT = 420;
constexpr int UNSET_MARKER = 1023;
}  // namespace CalibBuffer

using ORVCalibHeader = std::array<float, CalibBuffer::HEADER_SLOTS>;

// A slot that holds NaN or the header's "unset" marker.
bool isUnsetSlot(const ORVCalibHeader& header, int slot);
// Rows (int)(H74 * H250) and columns rounded from rows * aspect, as (width, height).
cv::Size getGridSize(const ORVCalibHeader& header);
// The geometry of the board grid; the three marked ones throw
// std::runtime_error "number of squares across board should be even" for
// the square board type 1315 with an odd square count.
cv::Point getGridOriginPix(const ORVCalibHeader& header);  // throws
cv::Point2f getPrincipalPointOffsetInPixels(const ORVCalibHeader& header, bool left);
cv::Point2f getLUTOrigPrincipalPoint(const ORVCalibHeader& header, bool left);    // throws
cv::Rect getExtendedLUTCropFromLUTOrig(const ORVCalibHeader& header, bool left);  // throws
cv::Point2f getExtendedLUTCameraPPoint(const ORVCalibHeader& header, bool left);
// Half width and height of the extended crop.
cv::Size extendedCropHalfSize(const ORVCalibHeader& header);

// One forward table: `table` holds input-image positions over the crop.
struct img_lutRectiData {
    cv::Vec2f principalPointOffset;
    cv::Mat gridTable;  // normalised positions over the whole board grid
    cv::Mat table;
    cv::Mat cropView;
    cv::Size inputSize;
};

// One inverse table: `table` holds extended-crop positions over the input.
struct img_ilutRectiData {
    cv::Mat normalisedTable;
    cv::Mat table;
    cv::Size targetSize;
};

struct ORV_CalibData {
    ORVCalibHeader header{};
    bool setB = false;
    bool inverseEnabled = false;
    std::vector<poly_recti_data> forwardLeft, forwardRight, inverseLeft, inverseRight;
    img_lutRectiData leftLUT, rightLUT;
    img_ilutRectiData leftInverseLUT, rightInverseLUT;

    std::vector<poly_recti_data> polynomials;
    std::array<float, PolyRectification::WEIGHT_TABLE_SIZE> rectifiedWeights{};
    std::array<float, PolyRectification::WEIGHT_TABLE_SIZE> inverseWeights{};
    float minWeightSum = 0.0f;

    // The whole buffer read and every table built. A file that cannot be
    // opened, a short buffer, or a header whose counts or geometry do not
    // describe tables that can be built give false ("Error reading
    // calibration data" at ERROR).
    bool Initialize(const std::string& path, bool setB, bool inverseWanted);
    bool Initialize(const std::vector<unsigned char>& buffer, bool setB, bool inverseWanted);
    bool initializeCalibrationParams(const std::vector<unsigned char>& buffer, bool inverseWanted);
    bool InitializeLUTs();
    void createSigmoidLUT(float centre, float scale, bool inverse);
    // Throws std::runtime_error "non square input" for the square board type
    // with an input that is not square.
    void polyToRectifiedLUT(img_lutRectiData& lut, const std::vector<poly_recti_data>& patches, bool left);
    void polyToInverseLUT(img_ilutRectiData& lut, const std::vector<poly_recti_data>& patches);
    static float computeFMxDistSqr(const std::vector<poly_recti_data>& patches) {
        return influenceRadiusSquared(patches);
    }

    // Entry i = 1 / (1 + exp((sqrt(i / DISTANCE_SCALE) - a) / b)).
    static void fillWeightTable(std::array<float, PolyRectification::WEIGHT_TABLE_SIZE>& table, float a, float b);

    // r^2 of the blending: the largest squared distance between two centres / 16.
    static float influenceRadiusSquared(const std::vector<poly_recti_data>& polynomials);

    // Fills `map` (two-channel float) over `crop` from the records, then fills
    // the holes by inpainting over the crop widened by 10 pixels, clipped.
    void polyToRectifiedLUT(cv::Mat& map, const std::vector<poly_recti_data>& list, const cv::Rect& crop) const;
    // The extraction alone, over the whole map, with the inverse table.
    void polyToInverseLUT(cv::Mat& map, const std::vector<poly_recti_data>& list) const;
};

}  // namespace ORV_STEREO
