#include "quorscan/QuorcodeAvatoon.h"

#include "quorscan/FuzzyDetectorParameters.h"
#include "quorscan/GenericGF.h"

namespace quorscan {

namespace {

// clang-format off
const int DOT_MAP[] = {
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0,
};

const int BIT_LOCATIONS[][6] = {
    {81, 88, 82, 89, 83, 87},
    {84, 91, 85, 92, 86, 90},
    {0, 16, 15, 33, 32, 34},
    {105, 112, 106, 113, 107, 111},
    {108, 115, 109, 116, 110, 114},
    {126, 135, 144, 134, 145, 146},
    {147, 136, 148, 127, 137, 149},
    {54, 66, 55, 67, 56, 76},
    {57, 68, 58, 59, 69, 77},
    {93, 100, 94, 101, 95, 99},
    {96, 103, 97, 104, 98, 102},
    {117, 124, 118, 125, 119, 123},
    {120, 129, 121, 130, 122, 128},
    {1, 18, 17, 2, 35, 36},
    {131, 142, 132, 143, 133, 141},
    {138, 151, 139, 152, 140, 150},
    {153, 172, 154, 173, 155, 189},
    {169, 187, 170, 188, 171, 203},
    {63, 74, 64, 73, 65, 75},
    {70, 79, 78, 71, 72, 80},
    {3, 20, 4, 19, 38, 37},
    {156, 175, 174, 157, 190, 191},
    {5, 22, 21, 6, 39, 40},
    {158, 177, 176, 159, 192, 193},
    {166, 185, 167, 184, 200, 201},
    {9, 26, 25, 10, 43, 44},
    {162, 181, 180, 163, 196, 197},
    {13, 30, 29, 14, 47, 48},
    {7, 24, 23, 8, 42, 41},
    {160, 179, 161, 178, 194, 195},
    {11, 28, 12, 27, 45, 46},
    {164, 183, 165, 182, 198, 199},
    {168, 202, 186, 52, 51, 53},
    {49, 31, 50, 60, 61, 62},
};
// clang-format on

}  // namespace

QuorcodeAvatoon::QuorcodeAvatoon() : galoisField(new GenericGF(0x43, 64, 1)) {}

QuorcodeAvatoon::~QuorcodeAvatoon() = default;

std::unique_ptr<QuorcodeData> QuorcodeAvatoon::createQuorcodeData(const std::vector<std::uint8_t>& bytes) const {
    return std::make_unique<QuorcodeAvatoonData>(bytes);
}

std::unique_ptr<QuorcodeData> QuorcodeAvatoon::createQuorcodeDataWithVersion(
    int version, const std::vector<std::uint8_t>& bytes) const {
    return std::make_unique<QuorcodeAvatoonData>(version + getVersionOffset(), bytes);
}

std::vector<int> QuorcodeAvatoon::getDataMap() const { return {std::begin(DOT_MAP), std::end(DOT_MAP)}; }

std::vector<int> QuorcodeAvatoon::getBitLocations(int digit) const {
    return locationsOf(&BIT_LOCATIONS[0][0], 6, getDigitCount(), digit);
}

FuzzyDetectorParameters QuorcodeAvatoon::getFuzzyDetectorParameters() const {
    FuzzyDetectorParameters parameters;
    parameters.blobParameters.filterByArea = true;
    parameters.blobParameters.filterByInertia = true;
    parameters.blobParameters.minArea = 40.0f;
    parameters.blobParameters.filterByCircularity = true;
    parameters.blobParameters.minCircularity = 0.1f;
    parameters.blobParameters.minInertiaRatio = 0.01f;
    parameters.blobParameters.filterByConvexity = true;
    parameters.blobParameters.minConvexity = 0.87f;
    parameters.adaptiveMethod = 1;
    parameters.adaptiveBlockSize = 21;
    parameters.cropToCenter = false;
    parameters.processingScale = 0.6;
    parameters.rectifyScale = 1.07f;
    parameters.useOldContourSimplifier = true;
    parameters.yellowHueLow = 25;
    parameters.yellowHueHigh = 65;
    return parameters;
}

bool QuorcodeAvatoon::encodeReedSolomon(ArrayRef<int> digits) const {
    return encodeOnField(*galoisField, digits, getErrorCorrectionDigitCount());
}

bool QuorcodeAvatoon::decodeReedSolomon(ArrayRef<int> digits) const {
    return decodeOnField(*galoisField, digits, getErrorCorrectionDigitCount());
}

bool QuorcodeAvatoon::decodeQuorcodeDataVersion(ArrayRef<int> digits, int& /*version*/,
                                                std::vector<std::uint8_t>& bytes) const {
    return takeContent(decodeQuorcodeDataVersionZero(digits), bytes);
}

QuorcodeAvatoonData QuorcodeAvatoon::decodeQuorcodeDataVersionZero(ArrayRef<int> digits) const {
    return QuorcodeAvatoonData(readContent(digits, QuorcodeAvatoonData::CONTENT_LENGTH));
}

}  // namespace quorscan
