// Reed-Solomon encoding and decoding, against the format's vectors and libfec.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FecReference.h"
#include "quorscan/Exception.h"
#include "quorscan/GenericGF.h"
#include "quorscan/ReedSolomonDecoder.h"
#include "quorscan/ReedSolomonEncoder.h"

namespace quorscan {
namespace {

ArrayRef<int> wordOf(const std::vector<int>& symbols) {
    return ArrayRef<int>(symbols.data(), static_cast<int>(symbols.size()));
}

std::vector<int> encoded(Ref<GenericGF> field, std::vector<int> word, int checks) {
    // The encoder works on the array in place. The word comes in at full length, its last places
    // kept for the check symbols, and the result is read back from the same array.
    ArrayRef<int> ref = wordOf(word);
    ReedSolomonEncoder(field).encode(ref, checks);
    return ref.values();
}

// The decoded word, or a text naming the refusal.
std::string decodeText(Ref<GenericGF> field, std::vector<int> word, int twoS, std::vector<int>* out = nullptr) {
    // Only ReedSolomonException counts as a refusal. An IllegalArgumentException, as for a symbol
    // outside the field, passes through and fails a test that did not expect it.
    ArrayRef<int> ref = wordOf(word);
    try {
        ReedSolomonDecoder(field).decode(ref, twoS);
    } catch (const ReedSolomonException& e) {
        // The word is handed out after a refusal too, so tests can check that a refused word was
        // left as it came.
        if (out)
            *out = ref.values();
        return std::string("refused: ") + e.what();
    }
    if (out)
        *out = ref.values();
    return "ok";
}

TEST(ReedSolomon, EncodesTheFormatVectors) {
    Ref<GenericGF> gf16(new GenericGF(0x13, 16, 1));
    // A code word is zero at the powers of 2 from the first on. Checking 1, 2, 3, 6, 0 at 2, step
    // by step: 1, 1*2 ^ 2 = 0, 0 ^ 3 = 3, 3*2 ^ 6 = 0, 0.
    EXPECT_EQ(encoded(gf16, {1, 2, 3, 0, 0}, 2), (std::vector<int>{1, 2, 3, 6, 0}));
    EXPECT_EQ(encoded(gf16, {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0}, 4), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 5, 1, 3}));
    ReedSolomonEncoder encoder(gf16);
    // The generator for d checks is the product of (x + 2^i) for i from 1 to d; with none it is
    // the constant 1. For two, (x + 2)(x + 4) = x^2 + 6x + 8, as 2 ^ 4 = 6 and 2 * 4 = 8.
    EXPECT_EQ(encoder.buildGenerator(0)->getCoefficients().values(), (std::vector<int>{1}));
    EXPECT_EQ(encoder.buildGenerator(2)->getCoefficients().values(), (std::vector<int>{1, 6, 8}));
    EXPECT_EQ(encoder.buildGenerator(4)->getCoefficients().values(), (std::vector<int>{1, 13, 12, 8, 7}));
}

TEST(ReedSolomon, EncoderRefusalsLeaveTheWordUnchanged) {
    Ref<GenericGF> gf16(new GenericGF(0x13, 16, 1));
    ReedSolomonEncoder encoder(gf16);
    const struct {
        std::vector<int> word;
        int checks;
        const char* message;
    } cases[] = {
        {{}, 0, "No error correction bytes"},
        {{1, 2, 3}, 0, "No error correction bytes"},
        {{1, 2, 3}, 3, "No data bytes provided"},
        {{1, 2, 3}, 4, "No data bytes provided"},
    };
    for (const auto& c : cases) {
        ArrayRef<int> ref = wordOf(c.word);
        try {
            encoder.encode(ref, c.checks);
            // Reports a missing refusal without ending the loop, so the word is still compared and
            // the other cases still run.
            ADD_FAILURE() << c.message;
        } catch (const IllegalArgumentException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(ref.values(), c.word);
    }
}

TEST(ReedSolomon, DecodesTheFormatVectors) {
    Ref<GenericGF> gf16(new GenericGF(0x13, 16, 1));
    std::vector<int> out;
    // Two check symbols correct one wrong symbol, here the last.
    EXPECT_EQ(decodeText(gf16, {1, 2, 3, 6, 1}, 2, &out), "ok");
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 6, 0}));

    const std::vector<int> code = {1, 2, 3, 4, 5, 6, 7, 9, 5, 1, 3};
    for (std::size_t i = 0; i < code.size(); ++i) {
        std::vector<int> word = code;
        // Any non-zero flip makes a symbol wrong. The loop reaches data and check symbols alike,
        // since both have to be mended.
        word[i] ^= 0x9;
        EXPECT_EQ(decodeText(gf16, word, 4, &out), "ok") << i;
        EXPECT_EQ(out, code) << i;
    }
    std::vector<int> ends = code;
    // Damages the first and last symbol together, the highest and lowest power of the polynomial
    // and the two errors that four checks can correct. An index off by one at either end would
    // show here.
    ends.front() = 0;
    ends.back() = 0;
    EXPECT_EQ(decodeText(gf16, ends, 4, &out), "ok");
    EXPECT_EQ(out, code);

    // twoS = 0 returns at once, but still builds the received polynomial.
    EXPECT_EQ(decodeText(gf16, {5, 5}, 0, &out), "ok");
    ArrayRef<int> empty(0);
    EXPECT_THROW(ReedSolomonDecoder(gf16).decode(empty, 0), IllegalArgumentException);
}

// The steps decode runs, one by one: the locator and evaluator from the
// syndromes, the locators of the wrong symbols and the values that mend them.
TEST(ReedSolomon, EuclidChienAndForneyFindTheWrongSymbols) {
    Ref<GenericGF> gf16(new GenericGF(0x13, 16, 1));
    const std::vector<int> code = {1, 2, 3, 4, 5, 6, 7, 9, 5, 1, 3};
    const int n = static_cast<int>(code.size());
    // The two lists run in parallel: flips[k] is XORed into the symbol at positions[k], counted
    // from the left.
    struct Damage {
        std::vector<int> positions;
        std::vector<int> flips;
    };
    for (const Damage& damage : {Damage{{4}, {9}}, Damage{{0, 10}, {1, 3}}, Damage{{2, 7}, {15, 6}}}) {
        SCOPED_TRACE(damage.positions.front());
        std::vector<int> word = code;
        for (std::size_t k = 0; k < damage.positions.size(); ++k)
            word[static_cast<std::size_t>(damage.positions[k])] ^= damage.flips[k];
        const GenericGFPoly received(*gf16, wordOf(word));
        // The syndromes are the received word's values at 2^1 to 2^4. They are stored backwards
        // because coefficients go from the highest degree down, so the first syndrome becomes the
        // constant term.
        ArrayRef<int> syndromes(4);
        for (int i = 0; i < 4; ++i)
            syndromes[3 - i] = received.evaluateAt(gf16->exp(i + 1));
        ReedSolomonDecoder decoder(gf16);
        // Euclid starts from x^4, with 4 the number of check symbols, and the syndrome polynomial.
        // The result holds the locator first and the evaluator second.
        const std::vector<Ref<GenericGFPoly>> sigmaOmega = decoder.runEuclideanAlgorithm(
            gf16->buildMonomial(4, 1), Ref<GenericGFPoly>(new GenericGFPoly(*gf16, syndromes)), 4);
        ASSERT_EQ(sigmaOmega.size(), 2u);
        // The locator has one root per wrong symbol, so its degree is the number of errors. It is
        // scaled to a constant term of 1.
        EXPECT_EQ(sigmaOmega[0]->getDegree(), static_cast<int>(damage.positions.size()));
        EXPECT_EQ(sigmaOmega[0]->getCoefficient(0), 1);
        const ArrayRef<int> locations = decoder.findErrorLocations(sigmaOmega[0]);
        // The magnitudes come in the order of the locations passed in, so both arrays are read
        // with one index.
        const ArrayRef<int> magnitudes = decoder.findErrorMagnitudes(sigmaOmega[1], locations);
        ASSERT_EQ(locations.size(), static_cast<int>(damage.positions.size()));
        ASSERT_EQ(magnitudes.size(), locations.size());
        // Pairs in a set, because the order in which the roots are found does not matter.
        std::set<std::pair<int, int>> found;
        // Position p from the left has the locator 2^(n - 1 - p). For n = 11 and position 4 that
        // is 2^6 = 12, and back again log(12) = 6 and 10 - 6 = 4.
        for (int i = 0; i < locations.size(); ++i)
            found.insert({n - 1 - gf16->log(locations[i]), magnitudes[i]});
        std::set<std::pair<int, int>> expected;
        for (std::size_t k = 0; k < damage.positions.size(); ++k)
            expected.insert({damage.positions[k], damage.flips[k]});
        EXPECT_EQ(found, expected);
    }
    // x^2 + 1 = (x + 1)^2: a locator of degree two with a single root.
    ReedSolomonDecoder decoder(gf16);
    // Fewer roots than the degree means that not every error was located, so this must end in a
    // refusal and not in a partly mended word.
    try {
        decoder.findErrorLocations(Ref<GenericGFPoly>(new GenericGFPoly(*gf16, wordOf({1, 0, 1}))));
        ADD_FAILURE() << "a double root passed";
    } catch (const ReedSolomonException& e) {
        EXPECT_STREQ(e.what(), "Error locator degree does not match number of roots");
    }
}

TEST(ReedSolomon, WordFourAwayFromACodeWordIsRefusedNotPassedAsCorrected) {
    // Its syndromes are 9, 0, 0, 0: the syndrome polynomial has degree 0, the
    // locator is 1 and finds no error, yet the word is no code word.
    Ref<GenericGF> gf16(new GenericGF(0x13, 16, 1));
    // The code word of the tests above with its last four symbols flipped by 1, 15, 1 and 10:
    // twice the two errors that four checks can correct.
    const std::vector<int> word = {1, 2, 3, 4, 5, 6, 7, 8, 10, 0, 9};
    std::vector<int> out;
    EXPECT_EQ(decodeText(gf16, word, 4, &out), "refused: Word not correctable");
    EXPECT_EQ(out, word);
    testing::FecCodec fec(4, 0x13, 4, 11);
    // A copy, because the codec corrects its argument in place.
    std::vector<int> fecWord = word;
    EXPECT_EQ(fec.decode(fecWord), -1);
}

TEST(ReedSolomon, SymbolsOutsideTheFieldAreRefused) {
    Ref<GenericGF> gf16(new GenericGF(0x13, 16, 1));
    // 16 is the first value beyond the field's 0 to 15. It counts as a bad argument, not as an
    // uncorrectable word, hence the other exception type.
    ArrayRef<int> word = wordOf({1, 2, 3, 4, 5, 6, 7, 9, 5, 1, 16});
    EXPECT_THROW(ReedSolomonDecoder(gf16).decode(word, 4), IllegalArgumentException);
}

// Seeded words of each code's shape: encoded like libfec, every pattern of up
// to t errors corrected like libfec, and more errors refused whenever libfec
// refuses (a word that lands within t of another code word decodes to that one
// in both).
struct Shape {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    int bits;
    int primitive;
    // Length of the whole word, checks included.
    int total;
    int checks;
};

class ReedSolomonAgainstFec : public ::testing::TestWithParam<Shape> {};

TEST_P(ReedSolomonAgainstFec, AgreesOnSeededWords) {
    const Shape shape = GetParam();
    Ref<GenericGF> field(new GenericGF(shape.primitive, 1 << shape.bits, 1));
    testing::FecCodec fec(shape.bits, shape.primitive, shape.checks, shape.total);
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> symbol(0, (1 << shape.bits) - 1);
    std::uniform_int_distribution<int> position(0, shape.total - 1);
    std::uniform_int_distribution<int> flip(1, (1 << shape.bits) - 1);
    // The number of wrong symbols that are sure to be corrected: 3 for six checks, 5 for ten.
    const int t = shape.checks / 2;
    for (int round = 0; round < 300; ++round) {
        // Only the data places get random symbols; the check places stay 0 until the encoder fills
        // them.
        std::vector<int> word(static_cast<std::size_t>(shape.total), 0);
        for (int i = 0; i < shape.total - shape.checks; ++i)
            word[static_cast<std::size_t>(i)] = symbol(random);
        const std::vector<int> code = encoded(field, word, shape.checks);
        std::vector<int> data(code.begin(), code.end() - shape.checks);
        std::vector<int> fecChecks = fec.checks(data);
        ASSERT_EQ(std::vector<int>(code.end() - shape.checks, code.end()), fecChecks);

        // Runs from 0 to t + 2 in turn, so each count gets its share of the rounds: with t = 3, 50
        // rounds for each of 0 to 5 errors.
        const int errors = round % (t + 3);
        std::vector<int> received = code;
        std::set<int> hit;
        while (static_cast<int>(hit.size()) < errors) {
            const int p = position(random);
            // Flips a symbol only at its first pick. A second flip at the same place could undo
            // the first and leave fewer errors than counted.
            if (hit.insert(p).second)
                received[static_cast<std::size_t>(p)] ^= flip(random);
        }
        std::vector<int> ours;
        const std::string result = decodeText(field, received, shape.checks, &ours);
        std::vector<int> theirs = received;
        const int fecResult = fec.decode(theirs);
        // Up to t errors the sent code word is the only one within reach, so the result must be
        // exactly that word.
        if (errors <= t) {
            EXPECT_EQ(result, "ok") << round;
            EXPECT_EQ(ours, code) << round;
        } else if (fecResult < 0) {
            EXPECT_NE(result, "ok") << round << " with " << errors << " errors";
            // A refused word must come back as received, not partly changed.
            EXPECT_EQ(ours, received);
        } else {
            // The damaged word lies within t of another code word. Only one can be that near, so
            // both decoders must arrive at the same one, even though it is not the word that was
            // sent.
            EXPECT_EQ(result, "ok") << round;
            EXPECT_EQ(ours, theirs) << round;
        }
    }
}

// The digit counts of the three variants: 8 data and 6 check symbols, 22 and 6, 24 and 10. A
// variant with other counts needs a shape of its own here to be compared with libfec.
INSTANTIATE_TEST_SUITE_P(CodeShapes, ReedSolomonAgainstFec,
                         ::testing::Values(Shape{"code10x10", 4, 0x13, 14, 6}, Shape{"code18x18", 6, 0x43, 28, 6},
                                           Shape{"avatar", 6, 0x43, 34, 10}),
                         [](const ::testing::TestParamInfo<Shape>& info) { return info.param.name; });

}  // namespace
}  // namespace quorscan
