#include "quorscan/QuorcodeData.h"

#include <string>

#include "quorscan/Exception.h"

namespace quorscan {

namespace digitstream {

void orBit(ArrayRef<int> digits, int bitsPerDigit, int position) {
    digits[position / bitsPerDigit] |= 1 << (bitsPerDigit - 1 - position % bitsPerDigit);
}

void orContent(ArrayRef<int> digits, int bitsPerDigit, int start, const std::vector<std::uint8_t>& content) {
    const int byteCount = static_cast<int>(content.size());
    for (int i = 0; i < 8 * byteCount; ++i) {
        const std::uint8_t byte = content[static_cast<std::size_t>(byteCount - 1 - i / 8)];
        if ((byte >> (i % 8)) & 1)
            orBit(digits, bitsPerDigit, start + i);
    }
}

bool bitAt(ArrayRef<int> digits, int bitsPerDigit, int position) {
    return ((digits[position / bitsPerDigit] >> (bitsPerDigit - 1 - position % bitsPerDigit)) & 1) != 0;
}

}  // namespace digitstream

namespace {

void checkLength(const std::vector<std::uint8_t>& bytes, int length) {
    if (static_cast<int>(bytes.size()) != length) {
        const std::string message = "Invalid content data, should have length of " + std::to_string(length);
        throw IllegalArgumentException(message.c_str());
    }
}

}  // namespace

void QuorcodeData::encodeIntoDigits(ArrayRef<int> /*digits*/, int /*bitsPerDigit*/, int /*startBit*/) const {}

void Quorcode10x10V0Data::encodeIntoDigits(ArrayRef<int> digits, int bitsPerDigit, int startBit) const {
    digitstream::orContent(digits, bitsPerDigit, startBit, content);
}

void Quorcode18x18V0Data::encodeIntoDigits(ArrayRef<int> digits, int bitsPerDigit, int startBit) const {
    digitstream::orContent(digits, bitsPerDigit, startBit, content);
}

void QuorcodeAvatoonData::encodeIntoDigits(ArrayRef<int> digits, int bitsPerDigit, int startBit) const {
    digitstream::orContent(digits, bitsPerDigit, startBit, content);
}

Quorcode10x10V0Data::Quorcode10x10V0Data(const std::vector<std::uint8_t>& bytes) : QuorcodeData(bytes) {
    checkLength(bytes, CONTENT_LENGTH);
}

Quorcode18x18V0Data::Quorcode18x18V0Data(const std::vector<std::uint8_t>& bytes) : QuorcodeData(bytes) {
    checkLength(bytes, CONTENT_LENGTH);
}

Quorcode18x18V0Data::Quorcode18x18V0Data(int version, const std::vector<std::uint8_t>& bytes)
    : QuorcodeData(version, bytes) {
    checkLength(bytes, CONTENT_LENGTH);
    if (version > 15)
        throw IllegalArgumentException("Invalid version number. Version is less than 16");
}

QuorcodeAvatoonData::QuorcodeAvatoonData(const std::vector<std::uint8_t>& bytes) : QuorcodeData(bytes) {
    checkLength(bytes, CONTENT_LENGTH);
}

QuorcodeAvatoonData::QuorcodeAvatoonData(int storedVersion, const std::vector<std::uint8_t>& bytes)
    : QuorcodeData(storedVersion, bytes) {
    checkLength(bytes, CONTENT_LENGTH);
    // Unsigned, so that a stored version below the offset is refused too.
    if (static_cast<std::uint32_t>(storedVersion) - VERSION_OFFSET > 15u)
        throw IllegalArgumentException("Invalid version number. Version is less than 16");
}

}  // namespace quorscan
