/*
 * Turns a FreeType error code into an exception whose message names the failed call, looking the
 * text up in a table generated from FreeType's own error header.
 */
#include "Src/Diorel/Text/Primitives/FreetypeError.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace BV::Diorel::Primitives {

namespace {
struct ErrorText {
    int code;
    const char* text;
};

#undef FTERRORS_H_
// With these macros and the guard removed above, including FT_ERRORS_H expands to one {code, text}
// row per error.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST \
    { -1, nullptr }       \
    }                     \
    ;
constexpr ErrorText ERROR_TEXTS[] =
#include FT_ERRORS_H
}  // namespace

const char* FreetypeError::describe(int code) {
    for (const ErrorText& entry : ERROR_TEXTS)
        if (entry.text != nullptr && entry.code == code)
            return entry.text;
    return "(Unknown error)";
}

FreetypeError::FreetypeError(const std::string& call, int code)
    : ExceptionBase("FreeType error in " + call + ":" + describe(code)) {}

}  // namespace BV::Diorel::Primitives
