// Where the application's session ends up, seen in child processes: with a pipe or a
// terminal as input, as a group leader and as a session leader already.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/Startup/SessionOfItsOwn.h"

namespace {

using VCam::SessionOfItsOwn::Outcome;

enum class Input { Pipe, Terminal };
enum class Start { Plain, GroupLeader, SessionLeader };

// Child's exit code: 0 when lead() answered `expected` and the child's session is its own
// exactly when it should be; 2 when no terminal could be opened.
int runInChild(Input input, Start start, Outcome expected) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (start == Start::GroupLeader && ::setpgid(0, 0) != 0)
            ::_exit(3);
        if (start == Start::SessionLeader && ::setsid() == -1)
            ::_exit(3);
        int descriptor = -1;
        if (input == Input::Terminal) {
            descriptor = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (descriptor < 0 || ::grantpt(descriptor) != 0 || ::unlockpt(descriptor) != 0)
                ::_exit(2);
            descriptor = ::open(::ptsname(descriptor), O_RDWR | O_NOCTTY);
            if (descriptor < 0)
                ::_exit(2);
        } else {
            int ends[2];
            if (::pipe(ends) != 0)
                ::_exit(3);
            descriptor = ends[0];
        }
        const pid_t sessionBefore = ::getsid(0);
        const Outcome outcome = VCam::SessionOfItsOwn::lead(descriptor);
        const bool ownSession = ::getsid(0) == ::getpid();
        const bool moved = ::getsid(0) != sessionBefore;
        const bool shouldOwn = expected == Outcome::Led || expected == Outcome::AlreadyLeader;
        ::_exit(outcome == expected && ownSession == shouldOwn && moved == (expected == Outcome::Led) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SessionOfItsOwn, OnlyAProcessWithoutATerminalThatMayLeadOneMovesToANewSession) {
    struct Case {
        Input input;
        Start start;
        Outcome expected;
        const char* what;
    };
    const Case cases[] = {
        {Input::Pipe, Start::Plain, Outcome::Led, "a script's background job"},
        {Input::Terminal, Start::Plain, Outcome::Terminal, "started from a terminal"},
        {Input::Pipe, Start::GroupLeader, Outcome::Refused, "an interactive shell's job"},
        {Input::Pipe, Start::SessionLeader, Outcome::AlreadyLeader, "a session's leader"},
    };
    for (const Case& c : cases) {
        const int code = runInChild(c.input, c.start, c.expected);
        if (code == 2) {
            ADD_FAILURE() << c.what << ": no pseudo-terminal could be opened";
            continue;
        }
        EXPECT_EQ(code, 0) << c.what << ": " << VCam::SessionOfItsOwn::describe(c.expected);
    }
}

}  // namespace
