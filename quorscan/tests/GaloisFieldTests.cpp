// GF(2^m) tables and arithmetic, and polynomials over them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quorscan/Exception.h"
#include "quorscan/GenericGF.h"
#include "quorscan/GenericGFPoly.h"

namespace quorscan {
namespace {

// Coefficients run from the highest degree down: {3, 7, 9} is 3x^2 + 7x + 9. An empty vector is
// passed on as a length of 0, which the polynomial refuses with "need coefficients".
Ref<GenericGFPoly> poly(GenericGF& field, std::vector<int> coefficients) {
    return Ref<GenericGFPoly>(
        new GenericGFPoly(field, ArrayRef<int>(coefficients.data(), static_cast<int>(coefficients.size()))));
}

std::vector<int> coefficientsOf(const Ref<GenericGFPoly>& p) { return p->getCoefficients().values(); }

// Turns a call into the text it throws. A call that throws nothing yields a marker that matches no
// expected message, so a missing refusal shows up as a plain mismatch; exceptions of other types
// pass through to the test framework.
template <typename F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no exception>";
}

TEST(GaloisField, Gf16TablesMatchTheFormat) {
    GenericGF field(0x13, 16, 1);
    // Each entry is the one before times 2, reduced by 0x13 when it leaves four bits: 8 * 2 = 16,
    // and 16 ^ 0x13 = 3. The powers repeat after 15 steps, so entry 15 is 1 again.
    const std::vector<int> exps = {1, 2, 4, 8, 3, 6, 12, 11, 5, 10, 7, 14, 15, 13, 9, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(field.exp(i), exps[static_cast<std::size_t>(i)]) << i;
    // Entry 0 only fills the place, since 0 has no logarithm and the loop starts at 1. Both exp(0)
    // and exp(15) are 1, and the log of 1 must be the smaller, 0.
    const std::vector<int> logs = {0, 0, 1, 4, 2, 8, 5, 10, 3, 14, 9, 7, 6, 13, 11, 12};
    for (int a = 1; a < 16; ++a)
        EXPECT_EQ(field.log(a), logs[static_cast<std::size_t>(a)]) << a;
    for (int a = 1; a < 16; ++a)
        EXPECT_EQ(field.multiply(a, field.inverse(a)), 1) << a;
    EXPECT_EQ(field.inverse(1), 1);
    // A zero operand gives 0 even beside 99, which is no element of the field; with a non-zero
    // partner such a value is refused, as multiply(3, 16) shows below.
    EXPECT_EQ(field.multiply(0, 99), 0);
}

TEST(GaloisField, RefusesElementsOutsideTheField) {
    GenericGF field(0x13, 16, 1);
    // Each case is one call and the exact text it must throw. The texts are compared letter for
    // letter, so a reworded message in the library fails here.
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"exp(16)", [&] { field.exp(16); }, "invalid parameter"},
        {"exp(-1)", [&] { field.exp(-1); }, "invalid parameter"},
        {"log(0)", [&] { field.log(0); }, "cannot give log(0)"},
        {"log(16)", [&] { field.log(16); }, "invalid parameter"},
        {"inverse(0)", [&] { field.inverse(0); }, "Cannot calculate the inverse of 0"},
        {"multiply(3, 16)", [&] { field.multiply(3, 16); }, "invalid parameter"},
        {"buildMonomial(-1)", [&] { field.buildMonomial(-1, 1); }, "Degree must be non-negative"},
        {"empty polynomial", [&] { poly(field, {}); }, "need coefficients"},
        {"coefficient above degree",
         [&] {
             // Two coefficients make degree 1, so 2 is the first degree out of range.
             poly(field, {1, 2})->getCoefficient(2);
         },
         "invalid parameter"},
        {"negative coefficient degree",
         [&] {
             poly(field, {1, 2})->getCoefficient(-1);
         },
         "invalid parameter"},
        {"negative monomial degree", [&] { poly(field, {1})->multiplyByMonomial(-1, 1); },
         "degree must not be less then 0"},
        {"divide by zero",
         [&] {
             poly(field, {1, 2})->divide(field.getZero());
         },
         "divide by 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf(c.call), c.message) << c.what;
}

TEST(GaloisField, PolynomialsStripLeadingZerosAndEvaluate) {
    GenericGF field(0x13, 16, 1);
    Ref<GenericGFPoly> five = poly(field, {0, 0, 5});
    EXPECT_EQ(five->getDegree(), 0);
    EXPECT_EQ(five->getCoefficient(0), 5);
    EXPECT_TRUE(poly(field, {0, 0, 0})->isZero());
    EXPECT_EQ(poly(field, {0, 0, 0})->getCoefficients().array(), field.getZero()->getCoefficients().array());

    Ref<GenericGFPoly> p = poly(field, {3, 7, 9});
    // At 0 only the constant term is left, which is the last coefficient; at 1 every power is 1,
    // so the value is the XOR of all coefficients.
    EXPECT_EQ(p->evaluateAt(0), 9);
    EXPECT_EQ(p->evaluateAt(1), 3 ^ 7 ^ 9);
    // 3*4^2 + 7*4 + 9 by hand: 4^2 = 3, 3*3 = 5, 7*4 = 15; 5 ^ 15 ^ 9 = 3.
    EXPECT_EQ(p->evaluateAt(4), 3);
    // Addition is XOR, so subtracting is the same operation and a polynomial added to itself
    // cancels out.
    EXPECT_TRUE(p->addOrSubtract(p)->isZero());
}

TEST(GaloisField, DivisionGivesQuotientAndRemainderThatRebuildTheDividend) {
    GenericGF field(0x43, 64, 1);
    Ref<GenericGFPoly> dividend = poly(field, {5, 0, 17, 63, 2, 40, 1});
    Ref<GenericGFPoly> divisor = poly(field, {7, 33, 9});
    // The pair holds copies; counted holders of their own for the arithmetic.
    ArrayRef<GenericGFPoly> qr = dividend->divide(divisor);
    ASSERT_EQ(qr.size(), 2);
    Ref<GenericGFPoly> quotient(new GenericGFPoly(qr[0]));
    Ref<GenericGFPoly> remainder(new GenericGFPoly(qr[1]));
    // Without this bound a quotient of 0 with the whole dividend as remainder would also pass the
    // rebuild check below.
    EXPECT_LT(remainder->getDegree(), divisor->getDegree());
    EXPECT_EQ(coefficientsOf(quotient->multiply(divisor)->addOrSubtract(remainder)), coefficientsOf(dividend));
}

TEST(GaloisField, PolynomialsOfDifferentFieldsDoNotMix) {
    // The parameters are equal on purpose: polynomials must share the same field object, not
    // merely an equal one.
    GenericGF a(0x13, 16, 1);
    GenericGF b(0x13, 16, 1);
    EXPECT_EQ(messageOf([&] {
                  poly(a, {1, 2})->addOrSubtract(poly(b, {1}));
              }),
              "GenericGFPolys do not have same GenericGF field");
    EXPECT_EQ(messageOf([&] {
                  poly(a, {1, 2})->multiply(poly(b, {1}));
              }),
              "GenericGFPolys do not have same GenericGF field");
}

TEST(GaloisField, SharedFieldIsReadyBeforeFirstUseOnAnyThread) {
    // The predefined field is shared by every 10x10 scanner; racing first
    // uses and reference counts must not corrupt it (run under TSan too).
    std::vector<std::thread> threads;
    std::vector<int> results(8);
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing t. Each thread
        // writes only its own element of a vector that was sized beforehand, so the results need
        // no lock.
        threads.emplace_back([t, &results] {
            int sum = 0;
            for (int i = 0; i < 2000; ++i) {
                // Taking a new reference in every pass makes all threads raise and lower the same
                // count at once.
                Ref<GenericGF> field = GenericGF::QUORCODE_4;
                // The operand runs through 1 to 15 and skips 0, which has no inverse. Each product
                // is 1, so 2000 passes add up to 2000.
                sum += field->multiply(1 + i % 15, field->inverse(1 + i % 15));
            }
            results[static_cast<std::size_t>(t)] = sum;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int r : results)
        EXPECT_EQ(r, 2000);
    // With all threads joined, only the predefined holder remains; a lost or doubled count update
    // would leave another number.
    EXPECT_EQ(GenericGF::QUORCODE_4->count(), 1u);
}

}  // namespace
}  // namespace quorscan
