/*
 * Walks the text one sequence at a time, taking the length from the lead byte, and holds back a
 * high surrogate to join it with a low one. The output never outgrows the input, because a 6-byte
 * pair shrinks to 4 bytes.
 */
#include "Src/Diorel/ScriptStringConversion.h"

#include <algorithm>
#include <cstdint>

namespace BV::Diorel {

std::string convertScriptStringToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    uint32_t pendingHigh = 0;
    bool hasPending = false;
    auto copy = [&](std::size_t n) {
        // The clamp keeps i from passing text.size(), so the subtraction in the loop cannot wrap.
        n = std::min(n, text.size() - i);
        out.append(text.data() + i, n);
        i += n;
    };
    while (i < text.size()) {
        auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            copy(1);
        } else if (lead < 0xE0) {
            copy(2);
        } else if (lead >= 0xF0) {
            copy(4);
        } else {
            // Decoding needs two more bytes; a shorter tail is copied whole, which ends the loop.
            if (text.size() - i < 3) {
                hasPending = false;
                copy(3);
                continue;
            }
            uint32_t unit = ((lead & 0x0Fu) << 12) | ((static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6) |
                            (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
            if (!hasPending && (unit & 0xFC00u) == 0xD800u) {
                pendingHigh = unit;
                hasPending = true;
                i += 3;
            } else if (hasPending && (unit & 0xFC00u) == 0xDC00u) {
                // For example, 0xD83D and 0xDE00 give 0xF400 + 0x200 + 0x10000 = 0x1F600, written
                // as F0 9F 98 80.
                uint32_t codePoint = ((pendingHigh & 0x3FFu) << 10) + (unit & 0x3FFu) + 0x10000u;
                out += static_cast<char>(0xF0u | (codePoint >> 18));
                out += static_cast<char>(0x80u | ((codePoint >> 12) & 0x3Fu));
                out += static_cast<char>(0x80u | ((codePoint >> 6) & 0x3Fu));
                out += static_cast<char>(0x80u | (codePoint & 0x3Fu));
                hasPending = false;
                i += 3;
            } else {
                hasPending = false;
                copy(3);
            }
        }
    }
    return out;
}

}  // namespace BV::Diorel
