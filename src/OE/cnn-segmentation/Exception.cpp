/*
 * Picks an exception's text, preferring the stored message over a fixed text for the code.
 */
#include "src/OE/cnn-segmentation/Exception.h"

namespace seg {

const char* Exception::what() const noexcept {
    if (!message.empty())
        return message.c_str();
    // Indexed by code, so the order must follow the enum and MASK_EMPTY must stay last.
    static constexpr const char* TEXTS[] = {
        "Input is empty",  "Darido runtime error", "Model not found or cannot be opened",
        "Options invalid", "Label out of range",   "Scores are empty",
        "Mask is empty"};
    if (code < 0 || code > MASK_EMPTY)
        return "Unknown error";
    return TEXTS[code];
}

}  // namespace seg
