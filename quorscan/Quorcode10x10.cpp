#include "quorscan/Quorcode10x10.h"

#include "quorscan/Exception.h"
#include "quorscan/FuzzyDetectorParameters.h"
#include "quorscan/GenericGF.h"

namespace quorscan {

namespace {

// clang-format off
const int DOT_MAP[] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 0, 0, 0, 0, 1, 1, 1,
    1, 1, 0, 0, 0, 0, 0, 0, 1, 1,
    1, 1, 0, 0, 0, 0, 0, 0, 1, 1,
    1, 1, 0, 0, 0, 0, 0, 0, 1, 1,
    1, 0, 0, 0, 0, 0, 0, 0, 0, 1,
    1, 1, 0, 0, 0, 0, 0, 0, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 0,
};

const int BIT_LOCATIONS[][4] = {
    {18, 19, 25, 24},
    {28, 29, 33, 32},
    {36, 39, 42, 38},
    {43, 44, 53, 52},
    {45, 46, 55, 54},
    {47, 48, 57, 56},
    {49, 50, 59, 58},
    {37, 41, 51, 40},
    {30, 31, 35, 34},
    {22, 23, 27, 26},
    {6, 7, 16, 15},
    {4, 5, 14, 13},
    {2, 3, 12, 11},
    {0, 1, 10, 9},
};
// clang-format on

}  // namespace

std::unique_ptr<QuorcodeData> Quorcode10x10::createQuorcodeData(const std::vector<std::uint8_t>& bytes) const {
    return std::make_unique<Quorcode10x10V0Data>(bytes);
}

std::unique_ptr<QuorcodeData> Quorcode10x10::createQuorcodeDataWithVersion(
    int version, const std::vector<std::uint8_t>& bytes) const {
    if (version > 0)
        throw IllegalArgumentException("Invalid version number. Version must be 0");
    return std::make_unique<Quorcode10x10V0Data>(bytes);
}

std::vector<int> Quorcode10x10::getDataMap() const { return {std::begin(DOT_MAP), std::end(DOT_MAP)}; }

std::vector<int> Quorcode10x10::getBitLocations(int digit) const {
    return locationsOf(&BIT_LOCATIONS[0][0], 4, getDigitCount(), digit);
}

bool Quorcode10x10::hasValidFixedDots(const std::vector<bool>& bits) const {
    for (int index : FIXED_DOTS) {
        if (static_cast<std::size_t>(index) >= bits.size() || !bits[static_cast<std::size_t>(index)])
            return false;
    }
    return true;
}

FuzzyDetectorParameters Quorcode10x10::getFuzzyDetectorParameters() const {
    FuzzyDetectorParameters parameters;
    parameters.blobParameters.filterByArea = true;
    parameters.blobParameters.filterByInertia = true;
    parameters.blobParameters.minArea = 14.0f;
    parameters.blobParameters.filterByCircularity = false;
    parameters.blobParameters.minCircularity = 0.05f;
    parameters.blobParameters.minInertiaRatio = 0.3f;
    parameters.blobParameters.filterByConvexity = false;
    parameters.blobParameters.minConvexity = 0.3f;
    parameters.adaptiveMethod = 0;
    parameters.adaptiveBlockSize = 13;
    parameters.cropToCenter = true;
    parameters.processingScale = 0.8;
    // Never read for this variant (the engine runs the fuzzy detector on avatars only).
    parameters.rectifyScale = 1.05f;
    parameters.useOldContourSimplifier = false;
    parameters.yellowHueLow = 25;
    parameters.yellowHueHigh = 65;
    return parameters;
}

void Quorcode10x10::encodeCodeMapping(std::vector<bool>& bits, ArrayRef<int> digits) const {
    for (int index : FIXED_DOTS)
        bits.at(static_cast<std::size_t>(index)) = true;
    Quorcode::encodeCodeMapping(bits, digits);
}

bool Quorcode10x10::encodeReedSolomon(ArrayRef<int> digits) const {
    return encodeOnField(*GenericGF::QUORCODE_4, digits, getErrorCorrectionDigitCount());
}

bool Quorcode10x10::decodeReedSolomon(ArrayRef<int> digits) const {
    return decodeOnField(*GenericGF::QUORCODE_4, digits, getErrorCorrectionDigitCount());
}

bool Quorcode10x10::decodeQuorcodeDataVersion(ArrayRef<int> digits, int& /*version*/,
                                              std::vector<std::uint8_t>& bytes) const {
    return takeContent(decodeQuorcodeDataVersionZero(digits), bytes);
}

Quorcode10x10V0Data Quorcode10x10::decodeQuorcodeDataVersionZero(ArrayRef<int> digits) const {
    return Quorcode10x10V0Data(readContent(digits, Quorcode10x10V0Data::CONTENT_LENGTH));
}

}  // namespace quorscan
