/*
 * Evaluates integer expressions of the kind found in preprocessor conditions, using one stack for
 * operands and one for operators. The constructor fills the lookup tables; eval then reads token
 * by token, pushes values, and lets reduce apply the waiting operators that bind at least as
 * tightly as the new one. Unknown names travel as NO_VALUE so that `defined` can tell them from
 * zero. The stacks are members cleared at the start of eval, so one object can run only one
 * evaluation at a time.
 */
#include "Src/OpenGL/internal/ExpressionEvaluator.h"

#include "Src/Common/ExceptionBase.h"

#include <charconv>
#include <cstring>

namespace BV {

namespace {

using Op = ExpressionEvaluator::Operator;

constexpr int index(Op op) { return static_cast<int>(op); }

// The dot belongs to words so that 1.5 arrives as a single token, of which eval reads only the
// leading 1.
bool isWordCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

// Sums and products are formed in unsigned arithmetic, where overflow wraps; in signed arithmetic
// it would be undefined behaviour.
std::int64_t wrapping(std::uint64_t value) { return static_cast<std::int64_t>(value); }

}  // namespace

const char* skipBlanksAndComments(const char* position, const char* end) {
    while (position < end) {
        const unsigned char c = static_cast<unsigned char>(*position);
        if (c >= 1 && c <= 32) {
            ++position;
        } else if (c == '/' && position + 1 < end && position[1] == '*') {
            const char* close = position + 2;
            while (close + 1 < end && !(close[0] == '*' && close[1] == '/'))
                ++close;
            position = close + 1 < end ? close + 2 : end;
        } else if (c == '/' && position + 1 < end && position[1] == '/') {
            // Stops on the line break itself, which the next round skips as a blank.
            while (position < end && *position != '\n' && *position != '\r')
                ++position;
        } else {
            break;
        }
    }
    return position;
}

ExpressionEvaluator::ExpressionEvaluator() {
    operatorList_ = {{"!", Op::Not},      {"defined", Op::Defined}, {"+", Op::Plus},        {"-", Op::Minus},
                     {"*", Op::Multiply}, {"/", Op::Divide},        {"&&", Op::And},        {"||", Op::Or},
                     {">", Op::Greater},  {">=", Op::GreaterEqual}, {"<", Op::Less},        {"<=", Op::LessEqual},
                     {"==", Op::Equal},   {"!=", Op::NotEqual},     {"(", Op::OpenBracket}, {")", Op::CloseBracket}};
    for (auto& entry : oneCharacter_)
        entry = Op::None;
    for (auto& entry : twoCharacter_)
        entry = {'\0', Op::None};
    for (auto& entry : precedence_)
        entry = 0;
    for (auto& entry : arity_)
        entry = 2;
    // "defined" fits neither table and is recognised as a word in readToken. The two-character
    // table has one slot per first character, so a second operator starting with the same
    // character would overwrite the first.
    for (const auto& [text, op] : operatorList_) {
        if (text.size() == 1)
            oneCharacter_[static_cast<unsigned char>(text[0])] = op;
        else if (text.size() == 2)
            twoCharacter_[static_cast<unsigned char>(text[0])] = {text[1], op};
    }
    // Higher numbers bind tighter. The open bracket's 9 keeps it from applying what waits before
    // it, and the close bracket's 0 applies everything back to the open one. Equality shares level
    // 3 with the ordering operators, so a == b < c groups as (a == b) < c.
    const std::pair<Op, int> precedences[] = {
        {Op::Plus, 4},      {Op::Minus, 4},        {Op::Multiply, 5},     {Op::Divide, 5},    {Op::UnaryMinus, 8},
        {Op::UnaryPlus, 0}, {Op::Not, 6},          {Op::And, 2},          {Op::Or, 1},        {Op::Defined, 7},
        {Op::Greater, 3},   {Op::GreaterEqual, 3}, {Op::Less, 3},         {Op::LessEqual, 3}, {Op::Equal, 3},
        {Op::NotEqual, 3},  {Op::OpenBracket, 9},  {Op::CloseBracket, 0}, {Op::None, 0}};
    for (auto [op, value] : precedences)
        precedence_[index(op)] = value;
    for (Op op : {Op::UnaryMinus, Op::UnaryPlus, Op::Not, Op::Defined})
        arity_[index(op)] = 1;
    arity_[index(Op::OpenBracket)] = 0;
    arity_[index(Op::CloseBracket)] = 0;
}

// The text must end with a NUL, since its length is measured on each call.
const char* ExpressionEvaluator::readExpressionToken(const char*& position, Operator* op) const {
    return readToken(position, position + std::strlen(position), op);
}

const char* ExpressionEvaluator::readToken(const char*& position, const char* end, Operator* op) const {
    position = skipBlanksAndComments(position, end);
    // The end is reported by returning `end` itself, and op keeps whatever value the caller gave
    // it.
    if (position >= end || *position == '\0') {
        position = end;
        return end;
    }
    const char* start = position;
    const unsigned char first = static_cast<unsigned char>(*position);
    if (isWordCharacter(first)) {
        while (position < end && isWordCharacter(static_cast<unsigned char>(*position)))
            ++position;
        *op = std::string_view(start, position - start) == "defined" ? Op::Defined : Op::None;
        return start;
    }
    const auto& [second, twoCharOp] = twoCharacter_[first];
    // Tried before the single character, otherwise >= would be split into > and a stray =.
    if (twoCharOp != Op::None && position + 1 < end && position[1] == second) {
        position += 2;
        *op = twoCharOp;
        return start;
    }
    ++position;
    *op = oneCharacter_[first];
    return start;
}

std::int64_t ExpressionEvaluator::popOperand(Operator forOperator) {
    if (operands_.empty())
        throw Exception("Expression has no value");
    std::int64_t value = operands_.back();
    operands_.pop_back();
    // An unknown name counts as 0 in arithmetic and comparisons, so X > 0 is false when X is not
    // set; only `defined` gets to see the marker.
    if (value == NO_VALUE && forOperator != Op::Defined)
        value = 0;
    return value;
}

// Unary operators take their operand in `right`; `left` is then 0 and unused.
std::int64_t ExpressionEvaluator::apply(Operator op, std::int64_t left, std::int64_t right) const {
    const auto l = static_cast<std::uint64_t>(left);
    const auto r = static_cast<std::uint64_t>(right);
    switch (op) {
        case Op::Plus: return wrapping(l + r);
        case Op::Minus: return wrapping(l - r);
        case Op::Multiply: return wrapping(l * r);
        case Op::Divide:
            // The answers of the ARM devices lenses are written on, where
            // integer division never traps: x / 0 is 0 and the smallest value
            // divided by -1 wraps to itself. A GLSL float define such as
            // 1.0/0.0 reads as 1 / 0 here and must not fail the shader.
            if (right == 0)
                return 0;
            if (right == -1)
                return wrapping(0 - l);
            return left / right;
        case Op::UnaryMinus: return wrapping(0 - r);
        case Op::UnaryPlus: return right;
        case Op::Not: return right == 0 ? 1 : 0;
        // Both sides have been computed by now, so there is no short circuit: in 0 && 1/0 the
        // division runs too and yields 0.
        case Op::And: return (left != 0 && right != 0) ? 1 : 0;
        case Op::Or: return (left != 0 || right != 0) ? 1 : 0;
        case Op::Defined: return right != NO_VALUE ? 1 : 0;
        case Op::Greater: return left > right;
        case Op::GreaterEqual: return left >= right;
        case Op::Less: return left < right;
        case Op::LessEqual: return left <= right;
        case Op::Equal: return left == right;
        case Op::NotEqual: return left != right;
        default: return 0;
    }
}

// Applies waiting operators until one binds more loosely than `against`. In 1 + 2 * 3 the plus (4)
// stays when the times (5) arrives, giving 7. Equal levels are applied at once, which makes 10 - 4
// - 3 group from the left and give 3.
void ExpressionEvaluator::reduce(Operator against) {
    while (!operators_.empty()) {
        const Op top = operators_.back();
        if (precedence_[index(top)] < precedence_[index(against)])
            return;
        // Nothing before an open bracket may be applied until the bracket closes; eval removes it.
        if (top == Op::OpenBracket)
            return;
        std::int64_t left = 0, right = 0;
        const int count = arity_[index(top)];
        // The right operand was pushed last, so it has to come off first.
        if (count >= 1)
            right = popOperand(top);
        if (count >= 2)
            left = popOperand(top);
        operands_.push_back(apply(top, left, right));
        operators_.pop_back();
    }
}

std::int64_t ExpressionEvaluator::eval(std::string_view expression, const Variables& variables, bool stopOnMissing) {
    operands_.clear();
    operators_.clear();
    const char* position = expression.data();
    const char* end = position + expression.size();
    if (const void* nul = std::memchr(position, '\0', expression.size()))
        end = static_cast<const char*>(nul);
    // Starting as if after an operator makes a leading minus unary.
    Op previous = Op::UnaryPlus;
    while (true) {
        Op op = Op::None;
        const char* token = readToken(position, end, &op);
        if (token >= end)
            break;
        if (op == Op::None) {
            std::int64_t value = NO_VALUE;
            if (*token >= '0' && *token <= '9') {
                const char* digitsEnd = token;
                while (digitsEnd < position && *digitsEnd >= '0' && *digitsEnd <= '9')
                    ++digitsEnd;
                value = 0;
                if (std::from_chars(token, digitsEnd, value).ec != std::errc())
                    value = NO_VALUE;  // too large for 64 bits
            } else {
                auto found = variables.find(std::string_view(token, position - token));
                if (found != variables.end())
                    value = found->second;
            }
            operands_.push_back(value);
            // Gives up at the first unknown name, even one under `defined`. The half-filled stacks
            // are cleared by the next call.
            if (stopOnMissing && value == NO_VALUE)
                return NO_VALUE;
            previous = Op::None;
            continue;
        }
        // A sign is binary only after a value or a close bracket: in a - -1 the first minus
        // subtracts and the second negates.
        if ((op == Op::Plus || op == Op::Minus) && previous != Op::None && previous != Op::CloseBracket)
            op = op == Op::Plus ? Op::UnaryPlus : Op::UnaryMinus;
        // A prefix operator must not trigger a reduction, because the operator before it still
        // lacks its operand: in - !x the minus would find nothing to pop.
        if (arity_[index(op)] != 1)
            reduce(op);
        if (op == Op::CloseBracket) {
            if (operators_.empty() || operators_.back() != Op::OpenBracket)
                throw Exception("Expression contains close bracket ')' but not contains open bracket '('");
            operators_.pop_back();
            previous = Op::CloseBracket;
            continue;
        }
        operators_.push_back(op);
        previous = op;
    }
    // Level 0 flushes all that is left, except from an unclosed bracket downwards; that bracket
    // then fails the check below, as do an empty text and two values in a row.
    reduce(Op::CloseBracket);
    if (operands_.size() != 1 || !operators_.empty())
        throw Exception("Incomplete expression");
    const std::int64_t result = operands_.back();
    return result == NO_VALUE ? 0 : result;
}

}  // namespace BV
