/*
 * Moves the process into a session of its own unless its input is a terminal or it leads a session
 * already, and words the outcome for the log.
 */
#include "app/Startup/SessionOfItsOwn.h"

#include <unistd.h>

namespace VCam::SessionOfItsOwn {

Outcome lead(int inputDescriptor) {
    if (::isatty(inputDescriptor))
        return Outcome::Terminal;
    // Asked before setsid, which fails for a session leader too and would make this read as
    // Refused.
    if (::getsid(0) == ::getpid())
        return Outcome::AlreadyLeader;
    return ::setsid() == -1 ? Outcome::Refused : Outcome::Led;
}

const char* describe(Outcome outcome) {
    switch (outcome) {
        case Outcome::Led: return "a session of its own";
        case Outcome::Terminal: return "the terminal's session (started from a terminal)";
        case Outcome::AlreadyLeader: return "its own session (it led one already)";
        case Outcome::Refused: return "its launcher's session (it leads its process group)";
    }
    return "";
}

}  // namespace VCam::SessionOfItsOwn
