#include "quorscan/Quorcode.h"

#include "quorscan/Exception.h"
#include "quorscan/FuzzyDetectorParameters.h"
#include "quorscan/GenericGF.h"
#include "quorscan/ReedSolomonDecoder.h"
#include "quorscan/ReedSolomonEncoder.h"

namespace quorscan {

FuzzyDetectorParameters Quorcode::getFuzzyDetectorParameters() const { return {}; }

bool Quorcode::encode(std::vector<bool>& bits, const QuorcodeData& data) const {
    if ((static_cast<std::uint32_t>(data.version) >> getVersionBits()) != 0)
        throw IllegalArgumentException("Invalid version data. Value should fit within alloted bits");
    ArrayRef<int> digits(getDigitCount());
    if (!encodeErrorCorrectionDigits(digits, data))
        return false;
    encodeCodeMapping(bits, digits);
    return true;
}

bool Quorcode::encodeErrorCorrectionDigits(ArrayRef<int> digits, const QuorcodeData& data) const {
    const int w = getBitsPerDigit();
    const int versionBits = getVersionBits();
    for (int i = 0; i < versionBits; ++i) {
        if ((static_cast<std::uint32_t>(data.version) >> i) & 1u)
            digitstream::orBit(digits, w, i);
    }
    data.encodeIntoDigits(digits, w, versionBits);
    return encodeReedSolomon(digits);
}

void Quorcode::encodeCodeMapping(std::vector<bool>& bits, ArrayRef<int> digits) const {
    for (int i = 0; i < digits.size(); ++i)
        setDigit(bits, i, digits[i]);
}

void Quorcode::setDigit(std::vector<bool>& bits, int digit, int value) const {
    const std::vector<int> locations = getBitLocations(digit);
    for (std::size_t j = 0; j < locations.size(); ++j)
        bits.at(static_cast<std::size_t>(locations[j])) = ((value >> j) & 1) != 0;
}

bool Quorcode::decode(const std::vector<bool>& bits, int& version, std::vector<std::uint8_t>& bytes) const {
    if (static_cast<int>(bits.size()) != getTotalBits())
        throw IllegalArgumentException("Invalid binary array. Array size should match alloted bits");
    if (!hasValidFixedDots(bits))
        return false;
    ArrayRef<int> digits(getDigitCount());
    decodeCodeMapping(bits, digits);
    return decodeErrorCorrectionDigits(digits, version, bytes);
}

void Quorcode::decodeCodeMapping(const std::vector<bool>& bits, ArrayRef<int> digits) const {
    for (int i = 0; i < digits.size(); ++i) {
        const std::vector<int> locations = getBitLocations(i);
        for (std::size_t j = 0; j < locations.size(); ++j) {
            if (bits.at(static_cast<std::size_t>(locations[j])))
                digits[i] |= 1 << j;
        }
    }
}

bool Quorcode::decodeErrorCorrectionDigits(ArrayRef<int> digits, int& version, std::vector<std::uint8_t>& bytes) const {
    if (!decodeReedSolomon(digits))
        return false;
    const int w = getBitsPerDigit();
    int value = 0;
    for (int k = 0; k < getVersionBits(); ++k) {
        if (digitstream::bitAt(digits, w, k))
            value |= 1 << k;
    }
    if (getVersionOffset() > 0)
        value -= getVersionOffset();
    version = value;
    return decodeQuorcodeDataVersion(digits, version, bytes);
}

bool Quorcode::takeContent(const QuorcodeData& data, std::vector<std::uint8_t>& bytes) {
    bytes = data.content;
    for (std::uint8_t byte : bytes) {
        if (byte != 0)
            return true;
    }
    return false;
}

std::vector<std::uint8_t> Quorcode::readContent(ArrayRef<int> digits, int byteCount) const {
    std::vector<std::uint8_t> content(static_cast<std::size_t>(byteCount), 0);
    const int w = getBitsPerDigit();
    const int start = getVersionBits();
    for (int i = 0; i < 8 * byteCount; ++i) {
        if (digitstream::bitAt(digits, w, start + i))
            content[static_cast<std::size_t>(byteCount - 1 - i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    return content;
}

std::vector<int> Quorcode::locationsOf(const int* table, int width, int rows, int digit) {
    if (digit < 0 || digit >= rows)
        return {};
    return std::vector<int>(table + digit * width, table + (digit + 1) * width);
}

bool Quorcode::encodeOnField(GenericGF& field, ArrayRef<int> digits, int checkDigits) {
    try {
        ReedSolomonEncoder encoder{Ref<GenericGF>(&field)};
        encoder.encode(digits, checkDigits);
    } catch (const IllegalArgumentException&) {
        return false;
    }
    return true;
}

bool Quorcode::decodeOnField(GenericGF& field, ArrayRef<int> digits, int checkDigits) {
    try {
        ReedSolomonDecoder decoder{Ref<GenericGF>(&field)};
        decoder.decode(digits, checkDigits);
    } catch (const Exception&) {
        return false;
    }
    return true;
}

}  // namespace quorscan
