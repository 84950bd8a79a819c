#pragma once
// What text code throws when a FreeType call fails: "FreeType error in <call>:<FreeType's
// message for the code>", "(Unknown error)" for codes FreeType does not define.

#include <string>

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Primitives {

class FreetypeError : public ExceptionBase {
public:
    FreetypeError(const std::string& call, int code);

    static const char* describe(int code);
};

}  // namespace BV::Diorel::Primitives
