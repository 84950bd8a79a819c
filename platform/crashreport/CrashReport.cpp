/*
 * Writes a crash report from a signal handler, using a path prepared beforehand. start() makes the
 * folder, builds the file name in a static buffer and installs the handler; on a crash the handler
 * formats the report with the two small writers below, since stdio and std::string may allocate,
 * and raises the signal again. The path buffer links the two halves, so it must be filled before
 * the handlers go in.
 */
#include "platform/crashreport/CrashReport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace Platform::CrashReport {

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Made before any crash: the handler may only use async-signal-safe calls.
char g_reportPath[4096];

void writeText(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0 && errno != EINTR)
            return;
        if (n > 0) {
            text += n;
            left -= static_cast<size_t>(n);
        }
    }
}

void writeNumber(int fd, long value) {
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    const bool negative = value < 0;
    // Negating in unsigned arithmetic stays defined for LONG_MIN, whose positive value does not
    // fit in a long.
    unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        // Digits fill the buffer from its end: 139 is stored as 9, 3, 1, and digits + i then
        // points at the 1.
        digits[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && i > 1);
    if (negative)
        digits[--i] = '-';
    writeText(fd, digits + i);
}

void onFatalSignal(int signalNumber) {
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "Quor Camera crash report\nsignal: ");
        writeNumber(fd, signalNumber);
        writeText(fd, "\npid: ");
        writeNumber(fd, static_cast<long>(::getpid()));
        writeText(fd, "\ntime: ");
        writeNumber(fd, static_cast<long>(::time(nullptr)));
        writeText(fd, "\nstack:\n");
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // Let the signal do what it would have done without us.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

}  // namespace

bool start(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    const std::string path =
        folder + "/crash-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr)) + ".txt";
    // An equal length is refused too, because the terminating null needs the last byte.
    if (path.size() >= sizeof g_reportPath)
        return false;
    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);
    std::memcpy(g_reportPath, path.c_str(), path.size() + 1);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry, so the same fault inside the handler ends
    // the process. SA_NODEFER leaves the signal unblocked, so the raise at the handler's end acts
    // at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signalNumber : FATAL_SIGNALS)
        ::sigaction(signalNumber, &action, nullptr);
    return true;
}

std::string reportPath() { return g_reportPath; }

void generateTestCrash() {
    ::raise(SIGABRT);
    std::abort();
}

}  // namespace Platform::CrashReport
