#pragma once
// The expression a face shows, and its text form in model configurations.

#include <cstdint>
#include <string>

namespace OE::FacialExpression {

// None: the face was not classified (it has no text form).
enum class FacialExpressionType : std::uint8_t {
    None = 0,
    Neutral = 1,
    Happiness = 2,
    Surprise = 3,
};

struct FacialExpressionTypeHelper {
    // "neutral", "happiness", "surprise"; any other value (None included)
    // throws std::runtime_error "Unsupported facial expression type '<value>'".
    static std::string facialExpressionTypeToString(FacialExpressionType type);
    // Exact, case-sensitive; anything else throws as above with the text.
    static FacialExpressionType facialExpressionTypeFromString(const std::string& text);
};

}  // namespace OE::FacialExpression
