#pragma once
// The 10x10 code: 14 digits of 4 bits over GF(16), 4 content bytes, no
// version, and four fixed dots that carry no digit.

#include "quorscan/Quorcode.h"

namespace quorscan {

class Quorcode10x10 : public Quorcode {
public:
    std::unique_ptr<QuorcodeData> createQuorcodeData(const std::vector<std::uint8_t>& bytes) const override;
    // A version above 0 is refused; 0 and below give stored version 0.
    std::unique_ptr<QuorcodeData> createQuorcodeDataWithVersion(int version,
                                                                const std::vector<std::uint8_t>& bytes) const override;

    int getDotDensity() const override { return 10; }
    int getCellSize() const override { return 70; }
    int getFirstDotOffset() const override { return 45; }
    std::vector<int> getDataMap() const override;
    int getTotalBits() const override { return 60; }
    int getDigitCount() const override { return 14; }
    int getErrorCorrectionDigitCount() const override { return 6; }
    int getBitsPerDigit() const override { return 4; }
    bool hasFixedDotSpacing() const override { return true; }
    double getDotSpacingRatio() const override { return 0.1; }
    double getCornerRadiusRatio() const override { return 0.16; }
    double getDotSizeRatio() const override { return 0.05; }
    double getPaddingRatio() const override { return 0.025; }
    double getGhostSizeRatio() const override { return 0.58; }
    std::vector<int> getBitLocations(int digit) const override;
    bool hasValidFixedDots(const std::vector<bool>& bits) const override;
    bool hasGhost() const override { return true; }
    FuzzyDetectorParameters getFuzzyDetectorParameters() const override;
    void encodeCodeMapping(std::vector<bool>& bits, ArrayRef<int> digits) const override;
    bool encodeReedSolomon(ArrayRef<int> digits) const override;
    bool decodeReedSolomon(ArrayRef<int> digits) const override;

    bool decodeQuorcodeDataVersion(ArrayRef<int> digits, int& version, std::vector<std::uint8_t>& bytes) const override;
    Quorcode10x10V0Data decodeQuorcodeDataVersionZero(ArrayRef<int> digits) const;

    // Bit-list indices of the dots that are always printed.
    static constexpr int FIXED_DOTS[] = {8, 17, 20, 21};
};

}  // namespace quorscan
