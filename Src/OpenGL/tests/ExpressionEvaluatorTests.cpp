/*
 * Checks the integer evaluator for preprocessor-style conditions, where names take their values
 * from a map passed with each call. The eval method returns a 64-bit result, the NO_VALUE marker
 * when told to stop at a missing name, or throws BV::Exception for malformed text. One evaluator
 * is reused for many expressions, so no state may leak from one call to the next, even after a
 * throw. The last test drives the token reader directly.
 */
#include "Src/OpenGL/internal/ExpressionEvaluator.h"

#include "Src/Common/ExceptionBase.h"

#include <gtest/gtest.h>

using BV::ExpressionEvaluator;

namespace {
struct Evaluation {
    const char* expression;
    std::int64_t expected;
};
}  // namespace

TEST(ExpressionEvaluator, ValuesOfWellFormedExpressions) {
    ExpressionEvaluator evaluator;
    // A name mapped to NO_VALUE acts like an absent one: defined() gives 0 and its value counts as
    // 0, so MARKED + 1 is 1.
    const ExpressionEvaluator::Variables variables{{"FOO", 3}, {"ZERO", 0}, {"MARKED", ExpressionEvaluator::NO_VALUE}};
    // Several rows pin down grouping: 10 - 2 - 3 is 5 and not 11, and 1 || 0 && 0 is 1 because &&
    // binds tighter; strict left-to-right order would give 0. For wrapping, 9223372036854775806 is
    // one below the maximum, so adding 9 passes it by 8 and lands on the minimum plus 7. A
    // division by zero yields 0 and evaluation goes on, so 1 / (2 - 2) + 5 is 5.
    const Evaluation cases[] = {
        {"defined(FOO) && FOO > 2", 1},
        {"defined FOO && FOO > 2", 1},
        {"defined(BAR) && BAR > 2", 0},
        {"!defined(X) || X == 0", 1},
        {"defined(MARKED)", 0},
        {"MARKED + 1", 1},
        {"-3 * -2", 6},
        {"- (1)", -1},
        {"10 - 2 - 3", 5},
        {"7 / 2", 3},
        {"-7 / 2", -3},
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"2 > 1 == 1", 1},
        {"1 /* two */ + 2", 3},
        {"1 // rest", 1},
        {"FOO >= 3 && FOO <= 3 && FOO != 4 && !ZERO", 1},
        {"1 || 0 && 0", 1},
        {"12abc + 1", 13},  // digits with a suffix: the digits count
        {"=", 0},           // characters outside the operator list are missing names
        {"(FOO)", 3},
        {"-9223372036854775806 - 2", std::numeric_limits<std::int64_t>::min()},
        {"(-9223372036854775806 - 2) / -1", std::numeric_limits<std::int64_t>::min()},  // wraps, no trap
        {"9223372036854775806 + 9", std::numeric_limits<std::int64_t>::min() + 7},      // wraps, no trap
        {"9223372036854775807 * 2", 0},                                                 // the literal reads as no value
        {"1 / 0", 0},                                                                   // division never traps
        {"1 / (2 - 2) + 5", 5},
        {"1.0 / 0.0", 0},  // a GLSL float define
    };
    for (const Evaluation& c : cases)
        EXPECT_EQ(evaluator.eval(c.expression, variables, false), c.expected) << c.expression;
}

TEST(ExpressionEvaluator, StopOnMissingReturnsTheMarker) {
    ExpressionEvaluator evaluator;
    EXPECT_EQ(evaluator.eval("A + 1", {}, true), ExpressionEvaluator::NO_VALUE);
    // Stopping takes priority over defined(), which would otherwise answer 0 for a missing name.
    // Callers can thus tell "not known yet" from "not defined".
    EXPECT_EQ(evaluator.eval("defined(A)", {}, true), ExpressionEvaluator::NO_VALUE);
    EXPECT_EQ(evaluator.eval("A + 1", {{"A", 2}}, true), 3);
}

TEST(ExpressionEvaluator, MalformedExpressionsThrowTheirMessages) {
    ExpressionEvaluator evaluator;
    // The whole message is compared, so rewording one breaks this test. Two values without an
    // operator count as incomplete, whereas an operator lacking an operand has no value.
    const std::pair<const char*, const char*> cases[] = {
        {"(1", "Incomplete expression"},
        {"", "Incomplete expression"},
        {"1 2", "Incomplete expression"},
        {"1)", "Expression contains close bracket ')' but not contains open bracket '('"},
        {"+", "Expression has no value"},
        {"* 2", "Expression has no value"},
        {"1 *", "Expression has no value"},
    };
    for (auto [expression, message] : cases) {
        try {
            evaluator.eval(expression, {}, false);
            // Reached only if eval returns normally; without it, an expression that was wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << expression << " did not throw";
        } catch (const BV::Exception& error) {
            EXPECT_STREQ(error.what(), message) << expression;
        }
    }
    EXPECT_EQ(evaluator.eval("1 + 1", {}, false), 2);  // the next call starts afresh
}

TEST(ExpressionEvaluator, ViewEndsTheExpressionEvenInsideLongerText) {
    ExpressionEvaluator evaluator;
    const std::string text = "1 + 2) junk";
    // The view covers just "1 + 2". Reading on to the bracket behind it would throw the close
    // bracket error, so the end must come from the view's length.
    EXPECT_EQ(evaluator.eval(std::string_view(text).substr(0, 5), {}, false), 3);
    // The explicit length 5 keeps the characters after the NUL in the string. The evaluator still
    // stops at the NUL and returns 4, not 5.
    const std::string withNul("4\0+ 1", 5);
    EXPECT_EQ(evaluator.eval(withNul, {}, false), 4);
}

TEST(ExpressionEvaluator, TokenReaderSkipsCommentsAndKeepsOperatorAtEnd) {
    ExpressionEvaluator evaluator;
    const char* text = "  /* c */ >= x";
    ExpressionEvaluator::Operator op = ExpressionEvaluator::Operator::None;
    const char* token = evaluator.readExpressionToken(text, &op);
    // The token points into the text and is not terminated after the operator, so its two
    // characters are cut out by length.
    EXPECT_EQ(std::string(token, 2), ">=");
    EXPECT_EQ(op, ExpressionEvaluator::Operator::GreaterEqual);
    // The second read reaches x, which is no operator, so the previous GreaterEqual must be reset
    // to None.
    evaluator.readExpressionToken(text, &op);
    EXPECT_EQ(op, ExpressionEvaluator::Operator::None);
    // A preset value shows that a read at the end of the text leaves the operator untouched
    // instead of resetting it.
    op = ExpressionEvaluator::Operator::Not;
    evaluator.readExpressionToken(text, &op);
    EXPECT_EQ(op, ExpressionEvaluator::Operator::Not);
}
