#pragma once

#include <functional>
#include <string>

#include "Src/Common/ExceptionBase.h"

namespace BV::Ombrels::Testing {

// The message of the BV::Exception the action throws; "no failure" otherwise.
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const BV::Exception& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace BV::Ombrels::Testing
