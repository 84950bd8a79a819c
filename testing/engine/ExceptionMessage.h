#pragma once
// The message of the engine error (BV::Exception) a call throws, for tests that check what
// a failure says; empty when the call throws none. Other exceptions pass through.

#include <string>

#include "Src/Common/ExceptionBase.h"

namespace BV::Testing {

template <typename Call>
std::string exceptionMessageOf(Call&& call) {
    try {
        call();
    } catch (const BV::Exception& error) {
        return error.what();
    }
    return {};
}

}  // namespace BV::Testing
