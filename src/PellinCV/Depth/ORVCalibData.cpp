/*
 * Turns a calibration buffer into look-up tables. Both Initialize overloads end in
 * initializeCalibrationParams, which copies the header, checks counts, geometry and buffer length,
 * and only then decodes the patch records; InitializeLUTs runs after that succeeds and blends
 * them. The geometry functions work from the header alone and serve both the check and the
 * builders, so the crop that was checked is the crop that is cut. Broken headers give false,
 * except for two square-board conditions, which leave as std::runtime_error.
 */
#include "src/PellinCV/Depth/ORVCalibData.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "src/PellinCV/Depth/FileSystemWrapper.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

using namespace CalibBuffer;

namespace {

constexpr const char* READ_ERROR = "Error reading calibration data\n";

// Width over height comes from slots 21 and 20 whichever set is in use, so the second set's width
// is its own height times this ratio.
float aspectOf(const ORVCalibHeader& h) { return h[INPUT_HEIGHT + 1] / h[INPUT_HEIGHT]; }

// Half of an even count is whole, so the grid's middle falls on a line between squares: 14 squares
// leave 7 on each side.
void requireEvenSquares(const ORVCalibHeader& h) {
    if (h[TYPE] == SQUARE_BOARD_TYPE && static_cast<int>(h[BOARD_SQUARES]) % 2 != 0)
        throw std::runtime_error("number of squares across board should be even");
}

template <class T>
T readLittleEndian(const unsigned char* bytes) {
    T value;
    // Record fields sit at odd alignments, such as floats at byte 6, so they are copied out
    // instead of read through a cast pointer.
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// A packed record is three 16-bit values (bytes 0 to 5), 15 x floats (6 to 65) and 15 y floats (66
// to 125). The struct is padded and has a 16th coefficient, which stays 0, so a record cannot be
// copied over in one piece.
poly_recti_data decodeRecord(const unsigned char* bytes) {
    poly_recti_data record;
    record.weightValue = readLittleEndian<std::int16_t>(bytes);
    record.centreX = readLittleEndian<std::int16_t>(bytes + 2);
    record.centreY = readLittleEndian<std::int16_t>(bytes + 4);
    record.weight = static_cast<float>(record.weightValue) * static_cast<float>(record.weightValue);
    for (int k = 0; k < RECORD_TERMS; ++k) {
        record.xCoefficients[k] = readLittleEndian<float>(bytes + 6 + 4 * k);
        record.yCoefficients[k] = readLittleEndian<float>(bytes + 66 + 4 * k);
    }
    return record;
}

// A record count stored as a float: a whole number in 0..1024, else -1.
long long recordCount(float stored) {
    // The range test comes before the cast because converting NaN or an out-of-range float to an
    // integer is undefined. A stored 12.5 gives -1.
    if (!std::isfinite(stored) || stored < 0.0f || stored > static_cast<float>(MAX_RECORDS) ||
        stored != std::trunc(stored))
        return -1;
    return static_cast<long long>(stored);
}

bool sideFits(double value, int largest) { return std::isfinite(value) && value >= 1.0 && value <= largest; }

// Whether the header describes tables that can be built: a bounded grid
// holding both cameras' crops, a bounded input and, for inverse tables, a
// bounded inverse size and crop.
bool geometryFits(const ORVCalibHeader& h, bool setB, bool inverse) {
    const int m = setB ? 1 : 0;
    const double inputH = h[INPUT_HEIGHT + 2 * m];
    // A zero in slot 20 makes this infinite or NaN, which the side checks below refuse.
    const double aspect = aspectOf(h);
    if (!sideFits(inputH, MAX_INPUT_SIDE) || !sideFits(aspect * inputH, MAX_INPUT_SIDE) ||
        !sideFits(static_cast<double>(h[GRID_RESOLUTION]) * h[BOARD_SQUARES], MAX_GRID_SIDE) ||
        !std::isfinite(h[CROP_HALF_HEIGHT]) || std::fabs(h[CROP_HALF_HEIGHT]) >= MAX_GRID_SIDE)
        return false;
    // Either sign: a crop half size becomes a pixel count, which must fit an int.
    if (!isUnsetSlot(h, CROP_HALF_WIDTH) &&
        (!std::isfinite(h[CROP_HALF_WIDTH]) || std::fabs(h[CROP_HALF_WIDTH]) >= MAX_GRID_SIDE))
        return false;
    // Bounding the scaled offsets keeps the rounding casts in the crop computation within int. The
    // product is taken in double so that it cannot overflow first.
    for (int slot = PRINCIPAL_OFFSET; slot < PRINCIPAL_OFFSET + 4; ++slot)
        if (!std::isfinite(h[slot]) || std::fabs(static_cast<double>(h[slot]) * h[GRID_RESOLUTION]) > MAX_GRID_SIDE)
            return false;
    // Rows are at most 8192 and the aspect at most 32767 by now, so the column count stays near
    // 268 million at worst and fits an int before it is tested.
    const cv::Size grid = getGridSize(h);
    if (grid.width < 1 || grid.width > MAX_GRID_SIDE)
        return false;
    // The table builder refuses a square board's non-square input with its own text before it
    // looks at any crop, whatever the count of squares.
    if (h[TYPE] == SQUARE_BOARD_TYPE && h[INPUT_HEIGHT + 2 * m] != aspectOf(h) * h[INPUT_HEIGHT + 2 * m])
        return true;
    const cv::Rect whole(0, 0, grid.width, grid.height);
    // Both crops must lie wholly inside the grid, since the table builder takes them as views of
    // it. An odd square count on a square board throws from this call.
    for (const bool left : {true, false}) {
        const cv::Rect crop = getExtendedLUTCropFromLUTOrig(h, left);
        if (crop.width <= 0 || crop.height <= 0 || (crop & whole) != crop)
            return false;
    }
    if (inverse && (!sideFits(h[INVERSE_WIDTH], MAX_GRID_SIDE) || !sideFits(h[INVERSE_HEIGHT], MAX_GRID_SIDE)))
        return false;
    return true;
}

}  // namespace

bool isUnsetSlot(const ORVCalibHeader& header, int slot) {
    const float v = header[static_cast<std::size_t>(slot)];
    // NaN equals nothing, not even a marker that is itself NaN, so it needs its own test.
    return std::isnan(v) || v == header[UNSET_MARKER];
}

cv::Size getGridSize(const ORVCalibHeader& h) {
    // Columns follow from the truncated rows, not from the exact product: 50.1 pixels per square,
    // 14 squares and aspect 1.5 give 701 rows, then 1051.5 rounded to 1052 columns.
    const int rows = static_cast<int>(h[GRID_RESOLUTION] * h[BOARD_SQUARES]);
    const int columns = static_cast<int>(std::round(static_cast<float>(rows) * aspectOf(h)));
    return {columns, rows};
}

cv::Point getGridOriginPix(const ORVCalibHeader& h) {
    requireEvenSquares(h);
    return {static_cast<int>(aspectOf(h) * h[BOARD_SQUARES] * h[GRID_RESOLUTION] * 0.5f),
            static_cast<int>(h[BOARD_SQUARES] * h[GRID_RESOLUTION] * 0.5f)};
}

// Offsets are stored in squares and scaled by pixels per square: 0.2 at 50 gives 10 pixels.
cv::Point2f getPrincipalPointOffsetInPixels(const ORVCalibHeader& h, bool left) {
    const int k = left ? 0 : 1;
    return {h[PRINCIPAL_OFFSET + 2 * k] * h[GRID_RESOLUTION], h[PRINCIPAL_OFFSET + 2 * k + 1] * h[GRID_RESOLUTION]};
}

cv::Point2f getLUTOrigPrincipalPoint(const ORVCalibHeader& h, bool left) {
    const cv::Point origin = getGridOriginPix(h);
    const cv::Point2f offset = getPrincipalPointOffsetInPixels(h, left);
    // The half pixel turns an edge position into a pixel index: 1050 columns run from 0 to 1049,
    // so their middle is 524.5, not 525.
    return {offset.x + static_cast<float>(origin.x) - 0.5f, offset.y + static_cast<float>(origin.y) - 0.5f};
}

cv::Size extendedCropHalfSize(const ORVCalibHeader& h) {
    // The height is truncated before the width is derived from it: 200.9 becomes 200, and aspect
    // 1.5 then gives a half width of 300.
    const int halfH = static_cast<int>(h[CROP_HALF_HEIGHT]);
    const float halfW = isUnsetSlot(h, CROP_HALF_WIDTH) ? static_cast<float>(halfH) * aspectOf(h) : h[CROP_HALF_WIDTH];
    return {static_cast<int>(halfW), halfH};
}

// The crop is centred on the principal point to the nearest whole pixel. Origin 525, half width
// 300 and an offset of 10 pixels give x = 235 and width 600.
cv::Rect getExtendedLUTCropFromLUTOrig(const ORVCalibHeader& h, bool left) {
    const cv::Point origin = getGridOriginPix(h);
    const cv::Size half = extendedCropHalfSize(h);
    const int k = left ? 0 : 1;
    const int dx = static_cast<int>(std::round(h[PRINCIPAL_OFFSET + 2 * k] * h[GRID_RESOLUTION]));
    const int dy = static_cast<int>(std::round(h[PRINCIPAL_OFFSET + 2 * k + 1] * h[GRID_RESOLUTION]));
    return {origin.x - half.width + dx, origin.y - half.height + dy, 2 * half.width, 2 * half.height};
}

// Keeps the fraction that the crop's rounding dropped: with an offset of 10.3 the point is at
// 534.8 in the grid, the crop starts at 235, and the result is 299.8. A square board uses the y
// value for both axes.
cv::Point2f getExtendedLUTCameraPPoint(const ORVCalibHeader& h, bool left) {
    const cv::Point2f p = getLUTOrigPrincipalPoint(h, left);
    const cv::Rect r = getExtendedLUTCropFromLUTOrig(h, left);
    const float y = p.y - static_cast<float>(r.y);
    return {h[TYPE] == SQUARE_BOARD_TYPE ? y : p.x - static_cast<float>(r.x), y};
}

bool ORV_CalibData::Initialize(const std::string& path, bool set, bool inverseWanted) {
    FILE* file = FileSystemWrapper::openFile(path.c_str(), "rb");
    if (file == nullptr) {
        STEREO_LOG(logERROR) << READ_ERROR;
        return false;
    }
    // Stays empty when seeking or sizing fails, so the header length check reports that case too.
    std::vector<unsigned char> bytes;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long length = std::ftell(file);
        if (length > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(length));
            // A shorter read keeps only what arrived: the length checks refuse the rest.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        }
    }
    std::fclose(file);
    return Initialize(bytes, set, inverseWanted);
}

bool ORV_CalibData::Initialize(const std::vector<unsigned char>& buffer, bool set, bool inverseWanted) {
    // Must be set before parsing, because the geometry check and the table builder both pick the
    // input height by it.
    setB = set;
    if (initializeCalibrationParams(buffer, inverseWanted))
        return InitializeLUTs();
    STEREO_LOG(logDEBUG1) << "unable to initialize using the provided clb buffer ";
    return false;
}

bool ORV_CalibData::initializeCalibrationParams(const std::vector<unsigned char>& buffer, bool inverseWanted) {
    if (buffer.size() < HEADER_BYTES) {
        STEREO_LOG(logERROR) << READ_ERROR;
        return false;
    }
    // The header is replaced even if a later check refuses the buffer; the record lists change
    // only after all checks have passed.
    std::memcpy(header.data(), buffer.data(), HEADER_BYTES);
    if (inverseWanted) {
        inverseEnabled = header[VERSION] >= INVERSE_VERSION;
        // An older version is logged but is not a failure: the forward tables are still built, and
        // inverseEnabled tells the caller that no inverse ones were.
        if (!inverseEnabled)
            STEREO_LOG(logERROR) << "Given calibration version: " << header[VERSION]
                                 << "not supported inverse LUT extraction";
    }
    const int arrays = inverseEnabled ? 4 : 2;
    long long counts[4] = {};
    long long total = 0;
    for (int a = 0; a < arrays; ++a) {
        counts[a] = recordCount(header[static_cast<std::size_t>(RECORD_COUNTS + a)]);
        if (counts[a] < 0) {
            STEREO_LOG(logERROR) << READ_ERROR;
            return false;
        }
        total += counts[a];
    }
    // decodeRecord checks no bounds, so the length is settled here. Counts of 100 and 120 need
    // 4096 + 220 * 126 = 31816 bytes; extra bytes at the end are ignored.
    if (static_cast<long long>(buffer.size()) <
            static_cast<long long>(HEADER_BYTES) + total * static_cast<long long>(RECORD_BYTES) ||
        !geometryFits(header, setB, inverseEnabled)) {
        STEREO_LOG(logERROR) << READ_ERROR;
        return false;
    }
    // Same order as the count slots. The lists lie back to back in the buffer, so the read
    // position carries over from one to the next.
    std::vector<poly_recti_data>* lists[4] = {&forwardLeft, &forwardRight, &inverseLeft, &inverseRight};
    const unsigned char* at = buffer.data() + HEADER_BYTES;
    for (int a = 0; a < arrays; ++a) {
        lists[a]->resize(static_cast<std::size_t>(counts[a]));
        for (poly_recti_data& record : *lists[a]) {
            record = decodeRecord(at);
            at += RECORD_BYTES;
        }
    }
    leftLUT.principalPointOffset = cv::Vec2f(header[PRINCIPAL_OFFSET], header[PRINCIPAL_OFFSET + 1]);
    rightLUT.principalPointOffset = cv::Vec2f(header[PRINCIPAL_OFFSET + 2], header[PRINCIPAL_OFFSET + 3]);
    return true;
}

// Each weight table is filled before the maps blended with it. The return value is always true;
// failures leave as exceptions.
bool ORV_CalibData::InitializeLUTs() {
    minWeightSum = header[MIN_WEIGHT];
    createSigmoidLUT(header[FORWARD_SIGMOID], header[FORWARD_SIGMOID + 1], false);
    polyToRectifiedLUT(leftLUT, forwardLeft, true);
    polyToRectifiedLUT(rightLUT, forwardRight, false);
    if (inverseEnabled) {
        createSigmoidLUT(header[INVERSE_SIGMOID], header[INVERSE_SIGMOID + 1], true);
        polyToInverseLUT(leftInverseLUT, inverseLeft);
        polyToInverseLUT(rightInverseLUT, inverseRight);
    }
    return true;
}

void ORV_CalibData::createSigmoidLUT(float centre, float scale, bool inverse) {
    fillWeightTable(inverse ? inverseWeights : rectifiedWeights, centre, scale);
}

void ORV_CalibData::polyToRectifiedLUT(img_lutRectiData& lut, const std::vector<poly_recti_data>& patches, bool left) {
    const cv::Size grid = getGridSize(header);
    const float inputH = header[static_cast<std::size_t>(INPUT_HEIGHT + (setB ? 2 : 0))];
    const float inputW = aspectOf(header) * inputH;
    if (header[TYPE] == SQUARE_BOARD_TYPE && inputH != inputW)
        throw std::runtime_error("non square input");
    const cv::Rect crop = getExtendedLUTCropFromLUTOrig(header, left);
    lut.gridTable.create(grid, CV_32FC2);
    polyToRectifiedLUT(lut.gridTable, patches, crop);
    // A view that shares the grid table's pixels, so it has to be taken after the grid is
    // allocated and filled.
    lut.cropView = lut.gridTable(crop);
    // Normalised 0..1 becomes a pixel position with 1 on the last pixel: 0.5 of a 960-pixel width
    // gives 479.5. The result goes to its own matrix, so the grid stays normalised.
    cv::multiply(lut.cropView, cv::Scalar(inputW - 1.0f, inputH - 1.0f), lut.table);
    lut.inputSize = cv::Size(static_cast<int>(inputW), static_cast<int>(inputH));
}

void ORV_CalibData::polyToInverseLUT(img_ilutRectiData& lut, const std::vector<poly_recti_data>& patches) {
    const cv::Size size(static_cast<int>(header[INVERSE_WIDTH]), static_cast<int>(header[INVERSE_HEIGHT]));
    const cv::Size half = extendedCropHalfSize(header);
    lut.normalisedTable.create(size, CV_32FC2);
    polyToInverseLUT(lut.normalisedTable, patches);
    // Scales to the last pixel of the extended crop: a half width of 300 gives a factor of 599 for
    // a 600-pixel target.
    cv::multiply(
        lut.normalisedTable,
        cv::Scalar(2.0f * static_cast<float>(half.width) - 1.0f, 2.0f * static_cast<float>(half.height) - 1.0f),
        lut.table);
    lut.targetSize = cv::Size(2 * half.width, 2 * half.height);
}

}  // namespace ORV_STEREO
