#pragma once
// Avatoon3

#include "quorscan/Counted.h"
#include "quorscan/Quorcode.h"

namespace quorscan {

class QuorcodeAvatoon : public Quorcode {
public:
    QuorcodeAvatoon();
    ~QuorcodeAvatoon() override;

    std::unique_ptr<QuorcodeData> createQuorcodeData(const std::vector<std::uint8_t>& bytes) const override;
    std::unique_ptr<QuorcodeData> createQuorcodeDataWithVersion(int version,
                                                                const std::vector<std::uint8_t>& bytes) const override;

    int getDotDensity() const override { return 19; }
    int getCellSize() const override { return 20; }
    int getFirstDotOffset() const override { return 20; }
    int getImageSize() const override { return (getDotDensity() + 1) * getCellSize(); }
    std::vector<int> getDataMap() const override;
    int getTotalBits() const override { return 204; }
    int getDigitCount() const override { return 34; }
    int getErrorCorrectionDigitCount() const override { return 10; }
    int getBitsPerDigit() const override { return 6; }
    int getVersionBits() const override { return 16; }
    int getVersionOffset() const override { return 37317; }
    bool hasFixedDotSpacing() const override { return false; }
    double getCornerRadiusRatio() const override { return 0.16; }
    double getDotSizeRatio() const override { return 1.0 / 30.0; }
    double getPaddingRatio() const override { return 1.0 / 60.0; }
    double getGhostSizeRatio() const override { return 0.75; }
    std::vector<int> getBitLocations(int digit) const override;
    bool hasGhost() const override { return false; }
    FuzzyDetectorParameters getFuzzyDetectorParameters() const override;
    bool encodeReedSolomon(ArrayRef<int> digits) const override;
    bool decodeReedSolomon(ArrayRef<int> digits) const override;

    bool decodeQuorcodeDataVersion(ArrayRef<int> digits, int& version, std::vector<std::uint8_t>& bytes) const override;
    QuorcodeAvatoonData decodeQuorcodeDataVersionZero(ArrayRef<int> digits) const;

private:
    // GF(64), primitive 0x43 (x^6 + x + 1), generator base 1; one per instance.
    Ref<GenericGF> galoisField;
};

}  // namespace quorscan
