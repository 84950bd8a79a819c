// The three code variants: the format's digit vectors, dot layout, error
// correction through dots, and the refusals word for word.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quorscan/Exception.h"
#include "quorscan/FuzzyDetectorParameters.h"
#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"

namespace quorscan {
namespace {

// The bytes 0 to 15. They differ from each other, so a swapped byte order shows, and they are not
// all zero, which would read as no code.
std::vector<std::uint8_t> counting16() {
    std::vector<std::uint8_t> bytes(16);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// Runs the full path from bytes to dots: the variant checks version and content, then encode fills
// a bit list that must already have the variant's exact length. Exceptions from either step reach
// the caller, which the refusal table relies on.
std::vector<bool> encodeBits(const Quorcode& code, int version, const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<QuorcodeData> data = code.createQuorcodeDataWithVersion(version, bytes);
    std::vector<bool> bits(static_cast<std::size_t>(code.getTotalBits()), false);
    EXPECT_TRUE(code.encode(bits, *data));
    return bits;
}

// The digits as the dots carry them.
std::vector<int> digitsOf(const Quorcode& code, const std::vector<bool>& bits) {
    // Sized for the whole code word, data and check digits together: 14 for the 10x10 variant, of
    // which 6 are checks.
    ArrayRef<int> digits(code.getDigitCount());
    code.decodeCodeMapping(bits, digits);
    return digits.values();
}

// Gives the text of the thrown exception, or a marker no case expects when the call goes through.
template <typename F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no exception>";
}

struct Vector {
    const char* name;
    std::function<std::unique_ptr<Quorcode>()> make;
    // The version as a caller passes it in and gets it back. The avatar variant stores another
    // number: 3 becomes 37317 + 3 = 37320.
    int version;
    std::vector<std::uint8_t> bytes;
    // Data digits first, then the check digits.
    std::vector<int> digits;
};

TEST(Quorcode, EncodesTheFormatVectorsAndDecodesThemBack) {
    // The digits carry version and content as one bit string in reverse, the version first. For
    // 10x10, 0x12345678 reversed is 0x1E6A2C48, which gives 1, 14, 6, 10, 2, 12, 4, 8 before the
    // six checks. For 18x18, version 5 (0101) turns into 1010, and with the first two bits of the
    // reversed byte 15 (11110000) the first digit is 101011 = 43.
    const Vector vectors[] = {
        {"10x10",
         [] { return std::make_unique<Quorcode10x10>(); },
         0,
         {0x12, 0x34, 0x56, 0x78},
         {1, 14, 6, 10, 2, 12, 4, 8, 5, 3, 10, 14, 11, 8}},
        {"18x18", [] { return std::make_unique<Quorcode18x18>(); }, 5, counting16(), {43, 48, 28, 11, 0,  48, 52,
                                                                                      5,  2,  16, 4,  14, 1,  32,
                                                                                      40, 2,  3,  0,  16, 8,  0,
                                                                                      0,  29, 59, 9,  9,  17, 55}},
        {"avatar", [] { return std::make_unique<QuorcodeAvatoon>(); }, 3, counting16(), {4,  56, 39, 48, 28, 11, 0,
                                                                                         48, 52, 5,  2,  16, 4,  14,
                                                                                         1,  32, 40, 2,  3,  0,  16,
                                                                                         8,  0,  0,  1,  48, 24, 55,
                                                                                         10, 3,  19, 62, 7,  62}},
    };
    for (const auto& v : vectors) {
        std::unique_ptr<Quorcode> code = v.make();
        const std::vector<bool> bits = encodeBits(*code, v.version, v.bytes);
        EXPECT_EQ(digitsOf(*code, bits), v.digits) << v.name;
        // A value no variant returns here, so a decode that reports success without writing the
        // version fails the test.
        int version = -99;
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(code->decode(bits, version, bytes)) << v.name;
        EXPECT_EQ(version, v.version) << v.name;
        EXPECT_EQ(bytes, v.bytes) << v.name;
    }
}

TEST(Quorcode, TenByTenDotsMatchTheFormatBitForBit) {
    Quorcode10x10 code;
    const std::vector<bool> bits = encodeBits(code, 0, {0x12, 0x34, 0x56, 0x78});
    std::string text;
    for (bool bit : bits)
        text += bit ? '1' : '0';
    // Pins the position of each dot, fixed ones included. Digits alone could not: a mapping
    // changed alike for writing and reading would still give the same digits back.
    EXPECT_EQ(text, "001101011101011101101111000001101101000110101010000010001101");
}

TEST(Quorcode, DotMapsHoldOnePositionPerBitAndEveryBitBelongsToOneDigit) {
    const std::unique_ptr<Quorcode> codes[] = {std::make_unique<Quorcode10x10>(), std::make_unique<Quorcode18x18>(),
                                               std::make_unique<QuorcodeAvatoon>()};
    for (const auto& code : codes) {
        const std::vector<int> map = code->getDataMap();
        const int n = code->getDotDensity();
        ASSERT_EQ(static_cast<int>(map.size()), n * n);
        // The map has one entry per grid cell and marks a dot with 1, so its sum is the number of
        // dots: 60 of 100 cells for 10x10.
        EXPECT_EQ(std::accumulate(map.begin(), map.end(), 0), code->getTotalBits());
        // Collects the bit positions of all digits. A position claimed by two digits would be held
        // once and leave the total short.
        std::set<int> owned;
        for (int digit = 0; digit < code->getDigitCount(); ++digit) {
            const std::vector<int> locations = code->getBitLocations(digit);
            EXPECT_EQ(static_cast<int>(locations.size()), code->getBitsPerDigit());
            owned.insert(locations.begin(), locations.end());
        }
        // Fixed dots belong to no digit and are counted apart: for 10x10, 14 digits of 4 bits give
        // 56, and 4 fixed dots make 60.
        const int fixed = code->hasFixedDotSpacing() ? 4 : 0;
        EXPECT_EQ(static_cast<int>(owned.size()) + fixed, code->getTotalBits()) << n;
        EXPECT_TRUE(code->getBitLocations(-1).empty());
        EXPECT_TRUE(code->getBitLocations(code->getDigitCount()).empty());
        std::vector<bool> bits(static_cast<std::size_t>(code->getTotalBits()), false);
        // Digit numbers just outside the range must be ignored, not written elsewhere. The value
        // has its six low bits set, so a stray write would show in the count.
        code->setDigit(bits, code->getDigitCount(), 0x3F);
        code->setDigit(bits, -1, 0x3F);
        EXPECT_EQ(std::count(bits.begin(), bits.end(), true), 0);
    }
    EXPECT_EQ(Quorcode18x18().getImageSize(), 380);
    EXPECT_EQ(QuorcodeAvatoon().getImageSize(), 400);
    EXPECT_EQ(Quorcode10x10().getImageSize(), 700);
}

// Changes the dots of `count` digits to other values; the code still reads.
TEST(Quorcode, CorrectsUpToTheVariantsLimitOfWrongDigitsThroughDots) {
    struct Case {
        std::unique_ptr<Quorcode> code;
        int version;
        std::vector<std::uint8_t> bytes;
        // Half the number of check digits: 3 for six checks, 5 for the avatar's ten.
        int correctable;
    };
    Case cases[] = {{std::make_unique<Quorcode10x10>(), 0, {0xCA, 0xFE, 0x01, 0x80}, 3},
                    {std::make_unique<Quorcode18x18>(), 9, counting16(), 3},
                    {std::make_unique<QuorcodeAvatoon>(), 15, counting16(), 5}};
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 random(77);
    for (auto& c : cases) {
        const std::vector<bool> clean = encodeBits(*c.code, c.version, c.bytes);
        const int w = c.code->getBitsPerDigit();
        for (int round = 0; round < 50; ++round) {
            std::vector<bool> bits = clean;
            std::set<int> digits;
            std::uniform_int_distribution<int> pick(0, c.code->getDigitCount() - 1);
            // The set drops repeated picks, so the loop ends with exactly the wanted number of
            // different digits.
            while (static_cast<int>(digits.size()) < c.correctable)
                digits.insert(pick(random));
            const std::vector<int> values = digitsOf(*c.code, clean);
            for (int digit : digits) {
                // XOR with a value from 1 to 2^w - 1 changes the digit for certain and keeps it
                // within its w bits. A change of 0 would leave the digit right and weaken the
                // round.
                std::uniform_int_distribution<int> change(1, (1 << w) - 1);
                c.code->setDigit(bits, digit, values[static_cast<std::size_t>(digit)] ^ change(random));
            }
            int version = -1;
            std::vector<std::uint8_t> bytes;
            ASSERT_TRUE(c.code->decode(bits, version, bytes)) << c.code->getDotDensity() << " round " << round;
            EXPECT_EQ(version, c.version);
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

// A dot lost in each of as many digits as a variant corrects (a set bit read as clear)
// still reads as the code.
TEST(Quorcode, OneLostDotInEachCorrectableDigitIsCorrected) {
    struct Case {
        std::unique_ptr<Quorcode> code;
        int version;
        std::vector<std::uint8_t> bytes;
        int correctable;
    };
    Case cases[] = {{std::make_unique<Quorcode10x10>(), 0, {0xCA, 0xFE, 0x01, 0x80}, 3},
                    {std::make_unique<Quorcode18x18>(), 9, counting16(), 3},
                    {std::make_unique<QuorcodeAvatoon>(), 15, counting16(), 5}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.code->getDotDensity());
        std::vector<bool> bits = encodeBits(*c.code, c.version, c.bytes);
        int lost = 0;
        // Takes digits from the front and clears the first set dot in each, then moves on, so no
        // digit loses two. A digit of value 0 has no dot to lose; it is passed over without
        // counting.
        for (int digit = 0; digit < c.code->getDigitCount() && lost < c.correctable; ++digit) {
            for (int location : c.code->getBitLocations(digit)) {
                if (bits[static_cast<std::size_t>(location)]) {
                    bits[static_cast<std::size_t>(location)] = false;
                    ++lost;
                    break;
                }
            }
        }
        // Makes sure that enough digits had a dot to lose; otherwise the decode below would prove
        // less than the limit.
        ASSERT_EQ(lost, c.correctable);
        int version = -1;
        std::vector<std::uint8_t> read;
        ASSERT_TRUE(c.code->decode(bits, version, read));
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(read, c.bytes);
    }
}

// Data that takes any stored version (the avatar data refuses one below the
// offset) and writes its content as the data kinds do.
class AnyVersionData : public QuorcodeData {
public:
    using QuorcodeData::QuorcodeData;
    // Adds only the content, from startBit on. The version gets into the digits without this
    // override, as the test of the base data below shows.
    void encodeIntoDigits(ArrayRef<int> digits, int bitsPerDigit, int startBit) const override {
        digitstream::orContent(digits, bitsPerDigit, startBit, content);
    }
};

// An avatar code whose stored version lies below the family's offset reads with that
// offset taken off all the same: a negative version, which the scanner does not accept.
TEST(Quorcode, AnAvatarVersionBelowTheOffsetReadsNegative) {
    QuorcodeAvatoon avatar;
    // Built directly, because createQuorcodeDataWithVersion would add the offset and the stored
    // version could not fall below it. 100 fits the bits for the version, so encode takes it.
    const AnyVersionData below(100, counting16());
    std::vector<bool> bits(static_cast<std::size_t>(avatar.getTotalBits()), false);
    ASSERT_TRUE(avatar.encode(bits, below));
    int version = 0;
    std::vector<std::uint8_t> bytes;
    // The result is true although the version comes out as -37217: it tells that content was read,
    // not that the version is usable, so a caller has to check the sign.
    ASSERT_TRUE(avatar.decode(bits, version, bytes));
    EXPECT_EQ(version, 100 - 37317);
    EXPECT_EQ(bytes, counting16());
}

// The base data writes no content: its code carries the version alone and
// reads as no code, all bytes 0.
TEST(Quorcode, TheBaseDataWritesNoContent) {
    Quorcode18x18 code;
    std::vector<bool> bits(static_cast<std::size_t>(code.getTotalBits()), false);
    ASSERT_TRUE(code.encode(bits, QuorcodeData(3, counting16())));
    int version = 0;
    std::vector<std::uint8_t> bytes;
    // The digits form a proper code word, so version and bytes are written before the all-zero
    // content makes the result false. A false result therefore does not mean the outputs are
    // untouched.
    EXPECT_FALSE(code.decode(bits, version, bytes));
    EXPECT_EQ(version, 3);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(16, 0));
}

TEST(Quorcode, TenByTenRefusesAMissingFixedDotBeforeCorrecting) {
    Quorcode10x10 code;
    std::vector<bool> bits = encodeBits(code, 0, {1, 2, 3, 4});
    // Clears a fixed dot. It belongs to no digit, so error correction cannot make up for it, and
    // this single loss is enough to refuse the code.
    bits[20] = false;
    int version = 7;
    std::vector<std::uint8_t> bytes = {9};
    EXPECT_FALSE(code.decode(bits, version, bytes));
    // The outputs still hold their starting values, so the refusal came before anything was
    // written.
    EXPECT_EQ(version, 7);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{9});
    // Setting the dot again makes the same bits readable, which shows that it was the only cause.
    bits[20] = true;
    EXPECT_TRUE(code.decode(bits, version, bytes));
}

TEST(Quorcode, AllZeroContentReadsAsNoCode) {
    Quorcode18x18 code;
    const std::vector<bool> bits = encodeBits(code, 0, std::vector<std::uint8_t>(16, 0));
    // Version 0 and zero content give data digits of 0, whose check digits are 0 too. An empty dot
    // area is thus a valid code word, and without a refusal it would read as a code.
    EXPECT_EQ(std::count(bits.begin(), bits.end(), true), 0);
    int version = 5;
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(code.decode(bits, version, bytes));
    // Both outputs are overwritten here although decode returns false, unlike the refusal of
    // uncorrectable dots below.
    EXPECT_EQ(version, 0);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(16, 0));
}

TEST(Quorcode, UncorrectableDotsReadAsNoCodeAndLeaveTheOutputs) {
    Quorcode18x18 code;
    std::vector<bool> bits = encodeBits(code, 2, counting16());
    const std::vector<int> values = digitsOf(code, bits);
    // Six wrong digits are twice what this variant corrects. XOR with 0x21 is sure to change each.
    // Other positions or values could happen to land near another code word and decode to that
    // one, so a new pattern has to be tried out.
    for (int digit : {0, 5, 9, 14, 20, 27})
        code.setDigit(bits, digit, values[static_cast<std::size_t>(digit)] ^ 0x21);
    int version = 42;
    std::vector<std::uint8_t> bytes = {1};
    EXPECT_FALSE(code.decode(bits, version, bytes));
    EXPECT_EQ(version, 42);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{1});
}

TEST(Quorcode, RefusesBadVersionsLengthsAndBitListsWordForWord) {
    Quorcode10x10 small;
    Quorcode18x18 large;
    QuorcodeAvatoon avatar;
    const std::vector<std::uint8_t> four = {1, 2, 3, 4};
    const std::vector<std::uint8_t> sixteen = counting16();
    // The variants check versions at different points: 18x18 lets -1 through creation and refuses
    // it at encode, where it does not fit the version bits, while the avatar variant refuses it at
    // creation.
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"10x10 version 1", [&] { small.createQuorcodeDataWithVersion(1, four); },
         "Invalid version number. Version must be 0"},
        {"10x10 three bytes",
         [&] {
             small.createQuorcodeDataWithVersion(0, {1, 2, 3});
         },
         "Invalid content data, should have length of 4"},
        {"18x18 version 16", [&] { large.createQuorcodeDataWithVersion(16, sixteen); },
         "Invalid version number. Version is less than 16"},
        {"18x18 fifteen bytes before the version",
         [&] {
             // Version and content are both wrong here; the content message shows that the length
             // is checked first.
             large.createQuorcodeDataWithVersion(99, {1, 2, 3});
         },
         "Invalid content data, should have length of 16"},
        {"18x18 version -1 at encode", [&] { encodeBits(large, -1, sixteen); },
         "Invalid version data. Value should fit within alloted bits"},
        {"10x10 stored version 1 at encode",
         [&] {
             std::vector<bool> bits(60, false);
             // Building the data directly goes round the version check at creation, so encode's
             // own check has to catch the 1.
             QuorcodeData data(1, four);
             small.encode(bits, data);
         },
         "Invalid version data. Value should fit within alloted bits"},
        {"avatar version 16", [&] { avatar.createQuorcodeDataWithVersion(16, sixteen); },
         "Invalid version number. Version is less than 16"},
        {"avatar version -1", [&] { avatar.createQuorcodeDataWithVersion(-1, sixteen); },
         "Invalid version number. Version is less than 16"},
        {"10x10 59 bits",
         [&] {
             int v;
             std::vector<std::uint8_t> b;
             // One bit short of the 60 this variant needs. The length is checked before the bits
             // are read, so v and b only serve as output arguments.
             small.decode(std::vector<bool>(59), v, b);
         },
         "Invalid binary array. Array size should match alloted bits"},
        {"10x10 61 bits",
         [&] {
             int v;
             std::vector<std::uint8_t> b;
             small.decode(std::vector<bool>(61), v, b);
         },
         "Invalid binary array. Array size should match alloted bits"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf(c.call), c.message) << c.what;

    // Version -1 is accepted by the 10x10 variant and stored as 0.
    EXPECT_EQ(small.createQuorcodeDataWithVersion(-1, four)->version, 0);
    EXPECT_EQ(large.createQuorcodeDataWithVersion(15, sixteen)->version, 15);
    // The avatar variant stores its offset plus the version: 37317 + 15 = 37332.
    EXPECT_EQ(avatar.createQuorcodeDataWithVersion(15, sixteen)->version, 37332);
    // Without a version no offset is added, so the stored value is plain 0.
    EXPECT_EQ(avatar.createQuorcodeData(sixteen)->version, 0);
}

TEST(Quorcode, FuzzyDetectorParametersPerVariant) {
    const FuzzyDetectorParameters small = Quorcode10x10().getFuzzyDetectorParameters();
    const FuzzyDetectorParameters avatar = QuorcodeAvatoon().getFuzzyDetectorParameters();
    // The comparisons are exact, so the expected values need the f suffix: 0.87 as a double is not
    // equal to 0.87f.
    EXPECT_EQ(small.blobParameters.minArea, 14.0f);
    EXPECT_FALSE(small.blobParameters.filterByCircularity);
    EXPECT_TRUE(small.cropToCenter);
    EXPECT_EQ(small.adaptiveBlockSize, 13);
    EXPECT_EQ(avatar.blobParameters.minArea, 40.0f);
    EXPECT_EQ(avatar.blobParameters.minConvexity, 0.87f);
    EXPECT_EQ(avatar.rectifyScale, 1.07f);
    EXPECT_EQ(avatar.adaptiveMethod, 1);
    EXPECT_TRUE(avatar.useOldContourSimplifier);
    EXPECT_EQ(Quorcode18x18().getFuzzyDetectorParameters().rectifyScale, 1.05f);
    // Fields the variants do not set keep OpenCV's defaults.
    EXPECT_EQ(avatar.blobParameters.maxArea, cv::SimpleBlobDetector::Params().maxArea);
}

}  // namespace
}  // namespace quorscan
