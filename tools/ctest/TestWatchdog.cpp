// quor_test_watchdog --seconds N program [argument...]
//
// Runs a test program as its child. When the program still runs N seconds after its start,
// it prints the stacks of all of the program's threads (gdb in batch mode) and ends it, ahead
// of ctest's own time limit, which kills a test without a word: one log then shows where a
// rare hang sat. A signal that asks the watchdog to end is passed on to the program; its exit
// status is the program's (its signal raised again), or 124 when it was ended for its time.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int TIMED_OUT_STATUS = 124;
// gdb's own limit: a stuck attach must not hold the test past ctest's limit.
constexpr auto GDB_LIMIT = std::chrono::seconds(90);
constexpr auto POLL_STEP = std::chrono::milliseconds(20);

volatile sig_atomic_t child = 0;

void passOn(int signal) {
    if (child > 0)
        ::kill(child, signal);
}

// Waits for `pid` up to `limit`; true with its status once it ended.
bool waitFor(pid_t pid, std::chrono::steady_clock::duration limit, int& status) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            if (pidFd >= 0)
                ::close(pidFd);
            return ended == pid;
        }
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            if (pidFd >= 0)
                ::close(pidFd);
            return false;
        }
        const auto step = pidFd >= 0 ? left : std::min<std::chrono::steady_clock::duration>(left, POLL_STEP);
        const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count());
        if (pidFd >= 0) {
            pollfd ready{pidFd, POLLIN, 0};
            ::poll(&ready, 1, ms);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
}

void printStacks(pid_t pid) {
    std::fflush(stderr);
    const pid_t gdb = ::fork();
    if (gdb == 0) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        const std::string target = std::to_string(pid);
        ::execlp("gdb", "gdb", "-nx", "-batch", "-p", target.c_str(), "-ex", "set pagination off", "-ex",
                 "thread apply all bt", static_cast<char*>(nullptr));
        std::fprintf(stderr, "quor_test_watchdog: gdb could not be run (%s): no stacks\n", std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    if (gdb > 0 && !waitFor(gdb, GDB_LIMIT, status)) {
        std::fprintf(stderr, "quor_test_watchdog: gdb did not finish within %lld s\n",
                     static_cast<long long>(GDB_LIMIT.count()));
        ::kill(gdb, SIGKILL);
        ::waitpid(gdb, &status, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long seconds = argc > 3 && std::strcmp(argv[1], "--seconds") == 0 ? std::strtol(argv[2], &end, 10) : 0;
    if (seconds <= 0 || !end || *end != '\0') {
        std::fprintf(stderr, "usage: quor_test_watchdog --seconds N program [argument...]\n");
        return 2;
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::signal(signal, passOn);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("quor_test_watchdog: fork");
        return 2;
    }
    if (pid == 0) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
            ::signal(signal, SIG_DFL);
        ::execvp(argv[3], argv + 3);
        std::fprintf(stderr, "quor_test_watchdog: %s could not be run: %s\n", argv[3], std::strerror(errno));
        ::_exit(127);
    }
    child = pid;
    int status = 0;
    if (!waitFor(pid, std::chrono::seconds(seconds), status)) {
        std::fprintf(stderr,
                     "\nquor_test_watchdog: %s still runs after %ld s, near its time limit: the stacks of its "
                     "threads, then it is ended\n",
                     argv[3], seconds);
        printStacks(pid);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        std::fprintf(stderr, "quor_test_watchdog: %s was ended after %ld s\n", argv[3], seconds);
        return TIMED_OUT_STATUS;
    }
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
