#pragma once
// What a code carries: a stored version (the caller's version plus the
// variant's offset) and a fixed number of content bytes.

#include <cstdint>
#include <vector>

#include "quorscan/Array.h"

namespace quorscan {

class QuorcodeData {
public:
    QuorcodeData() = default;
    explicit QuorcodeData(const std::vector<std::uint8_t>& bytes) : content(bytes) {}
    QuorcodeData(int storedVersion, const std::vector<std::uint8_t>& bytes) : version(storedVersion), content(bytes) {}
    virtual ~QuorcodeData() = default;

    // Writes the content into the digit stream from startBit on; the base
    // writes nothing, each kind of data its own content.
    virtual void encodeIntoDigits(ArrayRef<int> digits, int bitsPerDigit, int startBit) const;

    std::int32_t version = 0;
    std::vector<std::uint8_t> content;
};

class Quorcode10x10V0Data : public QuorcodeData {
public:
    static constexpr int CONTENT_LENGTH = 4;
    explicit Quorcode10x10V0Data(const std::vector<std::uint8_t>& bytes);
    void encodeIntoDigits(ArrayRef<int> digits, int bitsPerDigit, int startBit) const override;
};

class Quorcode18x18V0Data : public QuorcodeData {
public:
    static constexpr int CONTENT_LENGTH = 16;
    explicit Quorcode18x18V0Data(const std::vector<std::uint8_t>& bytes);
    // Versions 0 ... 15.
    Quorcode18x18V0Data(int version, const std::vector<std::uint8_t>& bytes);
    void encodeIntoDigits(ArrayRef<int> digits, int bitsPerDigit, int startBit) const override;
};

class QuorcodeAvatoonData : public QuorcodeData {
public:
    static constexpr int CONTENT_LENGTH = 16;
    static constexpr int VERSION_OFFSET = 37317;
    explicit QuorcodeAvatoonData(const std::vector<std::uint8_t>& bytes);
    // storedVersion is the caller's version plus VERSION_OFFSET.
    QuorcodeAvatoonData(int storedVersion, const std::vector<std::uint8_t>& bytes);
    void encodeIntoDigits(ArrayRef<int> digits, int bitsPerDigit, int startBit) const override;
};

namespace digitstream {
// Stream position p is bit w - 1 - (p mod w) of digit p / w.
void orBit(ArrayRef<int> digits, int bitsPerDigit, int position);
// ORs content, read as one big-endian number, into the stream from start on,
// its least significant bit first.
void orContent(ArrayRef<int> digits, int bitsPerDigit, int start, const std::vector<std::uint8_t>& content);
bool bitAt(ArrayRef<int> digits, int bitsPerDigit, int position);
}  // namespace digitstream

}  // namespace quorscan
