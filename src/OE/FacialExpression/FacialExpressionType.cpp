/*
 * Converts between expression values and their configuration texts through two constant tables,
 * one per direction, each built on the first call that needs it. The tables must mirror each
 * other, otherwise a text that is written could not be read back. Lookups that find nothing end in
 * one shared helper that throws.
 */
#include "src/OE/FacialExpression/FacialExpressionType.h"

#include <map>
#include <stdexcept>

namespace OE::FacialExpression {

namespace {

[[noreturn]] void unsupported(const std::string& what) {
    throw std::runtime_error("Unsupported facial expression type '" + what + "'");
}

}  // namespace

std::string FacialExpressionTypeHelper::facialExpressionTypeToString(FacialExpressionType type) {
    static const std::map<FacialExpressionType, std::string> NAMES{{FacialExpressionType::Neutral, "neutral"},
                                                                   {FacialExpressionType::Happiness, "happiness"},
                                                                   {FacialExpressionType::Surprise, "surprise"}};
    const auto found = NAMES.find(type);
    // None has no entry and lands here. Its value is 0, so the message names '0'; the cast makes
    // to_string print the number.
    if (found == NAMES.end())
        unsupported(std::to_string(static_cast<unsigned>(type)));
    return found->second;
}

FacialExpressionType FacialExpressionTypeHelper::facialExpressionTypeFromString(const std::string& text) {
    static const std::map<std::string, FacialExpressionType> TYPES{{"neutral", FacialExpressionType::Neutral},
                                                                   {"happiness", FacialExpressionType::Happiness},
                                                                   {"surprise", FacialExpressionType::Surprise}};
    const auto found = TYPES.find(text);
    if (found == TYPES.end())
        unsupported(text);
    return found->second;
}

}  // namespace OE::FacialExpression
