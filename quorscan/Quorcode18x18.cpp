#include "quorscan/Quorcode18x18.h"

#include "quorscan/FuzzyDetectorParameters.h"
#include "quorscan/GenericGF.h"

namespace quorscan {

namespace {

// clang-format off
const int DOT_MAP[] = {
    0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0,
    1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
    1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
    1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
    1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
    0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0,
};

const int BIT_LOCATIONS[][6] = {
    {30, 42, 31, 40, 32, 41},
    {148, 164, 149, 162, 150, 163},
    {35, 43, 34, 45, 33, 44},
    {145, 161, 146, 159, 147, 160},
    {48, 60, 49, 58, 50, 59},
    {151, 167, 152, 165, 153, 166},
    {55, 67, 56, 65, 57, 66},
    {142, 158, 143, 156, 144, 157},
    {52, 71, 62, 51, 72, 61},
    {125, 135, 124, 136, 137, 134},
    {54, 73, 64, 53, 74, 63},
    {122, 132, 123, 131, 130, 133},
    {68, 80, 69, 78, 70, 79},
    {154, 126, 138, 155, 127, 139},
    {75, 83, 76, 81, 77, 82},
    {141, 121, 129, 140, 120, 128},
    {85, 98, 91, 84, 99, 90},
    {111, 118, 115, 110, 119, 114},
    {107, 116, 113, 106, 117, 112},
    {87, 102, 95, 109, 94, 103},
    {86, 101, 92, 108, 93, 100},
    {89, 104, 97, 88, 105, 96},
    {13, 39, 29, 12, 38, 28},
    {6, 22, 7, 20, 8, 21},
    {0, 16, 1, 14, 2, 15},
    {9, 25, 10, 23, 11, 24},
    {3, 19, 4, 17, 5, 18},
    {26, 46, 36, 27, 47, 37},
};
// clang-format on

}  // namespace

Quorcode18x18::Quorcode18x18() : galoisField(new GenericGF(0x43, 64, 1)) {}

Quorcode18x18::~Quorcode18x18() = default;

std::unique_ptr<QuorcodeData> Quorcode18x18::createQuorcodeData(const std::vector<std::uint8_t>& bytes) const {
    return std::make_unique<Quorcode18x18V0Data>(bytes);
}

std::unique_ptr<QuorcodeData> Quorcode18x18::createQuorcodeDataWithVersion(
    int version, const std::vector<std::uint8_t>& bytes) const {
    return std::make_unique<Quorcode18x18V0Data>(version + getVersionOffset(), bytes);
}

std::vector<int> Quorcode18x18::getDataMap() const { return {std::begin(DOT_MAP), std::end(DOT_MAP)}; }

std::vector<int> Quorcode18x18::getBitLocations(int digit) const {
    return locationsOf(&BIT_LOCATIONS[0][0], 6, getDigitCount(), digit);
}

FuzzyDetectorParameters Quorcode18x18::getFuzzyDetectorParameters() const {
    FuzzyDetectorParameters parameters;
    parameters.blobParameters.filterByArea = true;
    parameters.blobParameters.filterByInertia = true;
    parameters.blobParameters.minArea = 50.0f;
    parameters.blobParameters.filterByCircularity = true;
    parameters.blobParameters.minCircularity = 0.1f;
    parameters.blobParameters.minInertiaRatio = 0.01f;
    parameters.blobParameters.filterByConvexity = true;
    parameters.blobParameters.minConvexity = 0.87f;
    parameters.adaptiveMethod = 1;
    parameters.adaptiveBlockSize = 21;
    parameters.cropToCenter = false;
    parameters.processingScale = 0.6;
    parameters.rectifyScale = 1.05f;
    parameters.useOldContourSimplifier = true;
    parameters.yellowHueLow = 25;
    parameters.yellowHueHigh = 65;
    return parameters;
}

bool Quorcode18x18::encodeReedSolomon(ArrayRef<int> digits) const {
    return encodeOnField(*galoisField, digits, getErrorCorrectionDigitCount());
}

bool Quorcode18x18::decodeReedSolomon(ArrayRef<int> digits) const {
    return decodeOnField(*galoisField, digits, getErrorCorrectionDigitCount());
}

bool Quorcode18x18::decodeQuorcodeDataVersion(ArrayRef<int> digits, int& /*version*/,
                                              std::vector<std::uint8_t>& bytes) const {
    return takeContent(decodeQuorcodeDataVersionZero(digits), bytes);
}

Quorcode18x18V0Data Quorcode18x18::decodeQuorcodeDataVersionZero(ArrayRef<int> digits) const {
    return Quorcode18x18V0Data(readContent(digits, Quorcode18x18V0Data::CONTENT_LENGTH));
}

}  // namespace quorscan
