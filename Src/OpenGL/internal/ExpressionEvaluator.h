#pragma once
// Integer value of a preprocessor expression (#if / #elif conditions and
// #define values): an operator-precedence evaluator over signed 64-bit values.
// Names are looked up in the caller's variables; a missing name yields
// NO_VALUE. Arithmetic wraps and division never traps (x / 0 is 0).

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace BV {

class ExpressionEvaluator {
public:
    enum class Operator : std::uint8_t {
        Plus = 0,
        Minus = 1,
        Multiply = 2,
        Divide = 3,
        UnaryMinus = 4,
        UnaryPlus = 5,
        Not = 6,
        And = 7,
        Or = 8,
        Defined = 9,
        Greater = 10,
        GreaterEqual = 11,
        Less = 12,
        LessEqual = 13,
        Equal = 14,
        NotEqual = 15,
        OpenBracket = 16,
        CloseBracket = 17,
        None = 18,  // the token is an operand
    };

    using Variables = std::unordered_map<std::string_view, std::int64_t>;

    // The no-value marker: a missing name, or a variable without a value.
    static constexpr std::int64_t NO_VALUE = std::numeric_limits<std::int64_t>::max();

    ExpressionEvaluator();

    // Reads one token of NUL-terminated text at `position`, moves past it and
    // stores its operator; at the end returns the end and leaves *op as it was.
    const char* readExpressionToken(const char*& position, Operator* op) const;

    // Throws BV::Exception on a malformed expression.
    std::int64_t eval(std::string_view expression, const Variables& variables, bool stopOnMissing);

private:
    const char* readToken(const char*& position, const char* end, Operator* op) const;
    void reduce(Operator against);
    std::int64_t popOperand(Operator forOperator);
    std::int64_t apply(Operator op, std::int64_t left, std::int64_t right) const;

    std::vector<std::int64_t> operands_;
    std::vector<Operator> operators_;
    std::vector<std::pair<std::string, Operator>> operatorList_;
    Operator oneCharacter_[256];
    std::pair<char, Operator> twoCharacter_[256];
    std::int32_t precedence_[256];
    std::int32_t arity_[256];
};

// Skips control characters, blanks and comments in [position, end).
const char* skipBlanksAndComments(const char* position, const char* end);

}  // namespace BV
