#pragma once
// A code variant: the meaning of a printed code's dots. The bit list holds one
// entry per dot position of the dot map in row-major order (row 0 at the top,
// column 0 at the left); true is a dot. Variant objects never change after
// construction and may be shared by threads.

#include <cstdint>
#include <memory>
#include <vector>

#include "quorscan/Array.h"
#include "quorscan/QuorcodeData.h"

namespace quorscan {

struct FuzzyDetectorParameters;  // quorscan/FuzzyDetectorParameters.h
class GenericGF;

class Quorcode {
public:
    // A data object of the variant with stored version 0.
    virtual std::unique_ptr<QuorcodeData> createQuorcodeData(const std::vector<std::uint8_t>& bytes) const = 0;
    virtual std::unique_ptr<QuorcodeData> createQuorcodeDataWithVersion(
        int version, const std::vector<std::uint8_t>& bytes) const = 0;

    virtual int getDotDensity() const { return 0; }
    virtual int getCellSize() const { return 0; }
    virtual int getFirstDotOffset() const { return 20; }
    virtual int getImageSize() const { return 700; }
    virtual std::vector<int> getDataMap() const { return {}; }
    virtual int getTotalBits() const { return 0; }
    virtual int getDigitCount() const { return 0; }
    virtual int getErrorCorrectionDigitCount() const { return 0; }
    virtual int getBitsPerDigit() const { return 0; }
    virtual int getVersionBits() const { return 0; }
    virtual int getVersionOffset() const { return 0; }
    virtual bool hasFixedDotSpacing() const = 0;
    virtual double getDotSpacingRatio() const { return 0.0; }
    virtual double getCornerRadiusRatio() const = 0;
    virtual double getDotSizeRatio() const = 0;
    virtual double getPaddingRatio() const = 0;
    virtual double getGhostSizeRatio() const = 0;

    // Writes the code into bits, which must hold getTotalBits() false entries.
    virtual bool encode(std::vector<bool>& bits, const QuorcodeData& data) const;
    // True when bits hold a readable code; version (offset removed) and bytes then hold it.
    virtual bool decode(const std::vector<bool>& bits, int& version, std::vector<std::uint8_t>& bytes) const;
    virtual void setDigit(std::vector<bool>& bits, int digit, int value) const;
    // The digit's bit-list indices, bit 0 first; empty outside 0 ... getDigitCount() - 1.
    virtual std::vector<int> getBitLocations(int digit) const = 0;
    virtual bool hasValidFixedDots(const std::vector<bool>& bits) const { return true; }
    virtual bool hasGhost() const { return false; }
    virtual FuzzyDetectorParameters getFuzzyDetectorParameters() const;
    virtual ~Quorcode() = default;

    virtual void encodeCodeMapping(std::vector<bool>& bits, ArrayRef<int> digits) const;
    virtual bool encodeReedSolomon(ArrayRef<int> digits) const = 0;
    virtual bool decodeReedSolomon(ArrayRef<int> digits) const = 0;
    virtual bool encodeErrorCorrectionDigits(ArrayRef<int> digits, const QuorcodeData& data) const;
    virtual bool decodeErrorCorrectionDigits(ArrayRef<int> digits, int& version,
                                             std::vector<std::uint8_t>& bytes) const;
    // Reads the content into bytes (through the variant's
    // decodeQuorcodeDataVersionZero); false when every byte is 0.
    virtual bool decodeQuorcodeDataVersion(ArrayRef<int> digits, int& version,
                                           std::vector<std::uint8_t>& bytes) const = 0;
    virtual void decodeCodeMapping(const std::vector<bool>& bits, ArrayRef<int> digits) const;

protected:
    // The content bytes at stream positions V ... V + 8 * byteCount - 1.
    std::vector<std::uint8_t> readContent(ArrayRef<int> digits, int byteCount) const;
    // bytes = the data's content; true when a byte is not 0.
    static bool takeContent(const QuorcodeData& data, std::vector<std::uint8_t>& bytes);
    static std::vector<int> locationsOf(const int* table, int width, int rows, int digit);
    // Reed-Solomon on a field; false when the encoder refuses or the word cannot be corrected.
    static bool encodeOnField(GenericGF& field, ArrayRef<int> digits, int checkDigits);
    static bool decodeOnField(GenericGF& field, ArrayRef<int> digits, int checkDigits);
};

}  // namespace quorscan
