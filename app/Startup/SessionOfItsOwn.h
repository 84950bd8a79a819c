#pragma once
// The application's own session, and with it its own scheduling group. Linux shares the
// processors between the sessions' groups first and then between the threads of each: a
// program started in a session whose other programs keep many threads busy (a build, a
// load generator, a script's other jobs) otherwise gets a share of the machine for each of
// its threads as small as one of theirs, and its start waits behind them. Leading a
// session of its own gives the application a group's share instead.

namespace VCam::SessionOfItsOwn {

enum class Outcome {
    Led,            // the process now leads a new session
    Terminal,       // its input is a terminal: it stays in that session, so that the
                    // terminal's Ctrl+C and hang-up still reach it
    AlreadyLeader,  // it leads its session already
    Refused,        // it leads its process group (an interactive shell's job): the system
                    // refuses a new session, and it stays where it is
};

// To be called first thing in main, before any thread. `inputDescriptor` is the standard
// input unless a test says otherwise.
Outcome lead(int inputDescriptor = 0);
// For the log: "a session of its own", "the terminal's session", ...
const char* describe(Outcome outcome);

}  // namespace VCam::SessionOfItsOwn
