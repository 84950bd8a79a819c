#pragma once
// Keeps some of the machine's processors busy while it lives, as other programs
// on a user's machine do: child processes that only spin (as `stress-ng --cpu N`
// does), so what a benchmark measures beside them shares the processors with
// them. The children end with the object, and by themselves if this process dies
// first. POSIX only; where fork fails fewer children spin ("count()" says how many).

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace BenchSupport {

class BusyProcessors {
public:
    explicit BusyProcessors(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned long spin = 0;
                while (true)
                    spin = spin + 1;
            }
            if (child > 0)
                children_.push_back(child);
        }
    }
    ~BusyProcessors() {
        for (pid_t child : children_)
            kill(child, SIGKILL);
        for (pid_t child : children_)
            waitpid(child, nullptr, 0);
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

    int count() const { return static_cast<int>(children_.size()); }

    // Half the processors the system has online, at least one.
    static int half() { return std::max(all() / 2, 1); }
    // Every processor the system has online, at least one.
    static int all() { return std::max(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), 1); }

private:
    std::vector<pid_t> children_;
};

}  // namespace BenchSupport
