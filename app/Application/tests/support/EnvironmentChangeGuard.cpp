// Loaded into a program with LD_PRELOAD: every change of the process environment
// (setenv, unsetenv, putenv, clearenv) made while more than one thread runs is
// written, a line each, to the file QUOR_ENV_GUARD_LOG names, then done as asked.
// A change then may move the environment under a thread reading it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char logPath[4096];

int threadCount() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(tasks);
    return count;
}

void record(const char* call, const char* name) {
    if (!logPath[0])
        return;
    const int threads = threadCount();
    if (threads == 1)
        return;
    char line[512];
    const int length =
        std::snprintf(line, sizeof line, "%s(%.*s) with %d threads running\n", call, 200, name ? name : "", threads);
    const int fd = ::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<size_t>(length));
    ::close(fd);
}

template <class F>
F next(const char* symbol) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, symbol));
}

__attribute__((constructor)) void readLogPath() {
    // Read once, while the program has only its first thread.
    if (const char* path = std::getenv("QUOR_ENV_GUARD_LOG"))
        std::snprintf(logPath, sizeof logPath, "%s", path);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int setenv(const char* name, const char* value, int overwrite) {
    record("setenv", name);
    static const auto real = next<int (*)(const char*, const char*, int)>("setenv");
    return real(name, value, overwrite);
}

__attribute__((visibility("default"))) int unsetenv(const char* name) {
    record("unsetenv", name);
    static const auto real = next<int (*)(const char*)>("unsetenv");
    return real(name);
}

__attribute__((visibility("default"))) int putenv(char* text) {
    record("putenv", text);
    static const auto real = next<int (*)(char*)>("putenv");
    return real(text);
}

__attribute__((visibility("default"))) int clearenv() {
    record("clearenv", nullptr);
    static const auto real = next<int (*)()>("clearenv");
    return real();
}
}
