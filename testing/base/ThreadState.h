#pragma once
// Whether a thread of this process sleeps in the kernel, read from /proc: a
// test that must act while another thread waits (on a lock, a join) can tell
// when it has got there without guessing a delay.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace QuorTesting {

// The thread's scheduler state ('R' running, 'S' asleep, 'D' waiting on a
// device, ...); 0 when it cannot be read.
inline char threadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // "tid (name) S ...": the name may hold spaces and parentheses itself.
    auto nameEnd = line.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= line.size() ? 0 : line[nameEnd + 2];
}

// Asleep as a waiting lock or join is (a page being read in shows 'D').
inline bool threadIsAsleep(pid_t tid) { return threadState(tid) == 'S'; }

}  // namespace QuorTesting
