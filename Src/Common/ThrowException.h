#pragma once
// Throwing a BV::Exception from plain C text.

namespace BV {

// Throws BV::Exception with the message unchanged, logging nothing; null is the empty message.
[[noreturn]] void throwExceptionFromCString(const char* message);

}  // namespace BV
