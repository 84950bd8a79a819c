/*
 * Restarts the running program with its user folders pointed at a newly made temporary folder. The
 * first pass stores the folder and its process id in environment variables, then executes the same
 * binary with the same arguments. The second pass finds the folder variable already set, registers
 * the removal for its exit and returns. The environment carries this state across the exec, which
 * discards the memory of the first pass.
 */
#include "testing/base/FreshHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace QuorTesting {
namespace {
constexpr const char* HOME_MARK = "QUOR_TEST_FRESH_HOME";
constexpr const char* OWNER_MARK = "QUOR_TEST_FRESH_HOME_OWNER";

// The run that made the folder removes it; the children a death test starts do not.
void removeOwnHome() {
    const char* home = std::getenv(HOME_MARK);
    const char* owner = std::getenv(OWNER_MARK);
    if (home && owner && std::to_string(::getpid()) == owner) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
}
}  // namespace

void runInFreshHome() {
    if (std::getenv(HOME_MARK)) {
        std::atexit(removeOwnHome);
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "quor-home-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the pointer
    // it returns leads into `pattern`.
    const char* made = ::mkdtemp(pattern.data());  // mode 0700
    if (!made)
        throw std::runtime_error("runInFreshHome: cannot make a temporary folder");
    const std::string home = made;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv(HOME_MARK, home.c_str(), 1);
    // exec keeps the process id: the run again is the owner.
    ::setenv(OWNER_MARK, std::to_string(::getpid()).c_str(), 1);
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    // Arguments are separated by zero bytes, and an empty one is kept: "a", "", "b" arrive as
    // a\0\0b\0, so `from` goes 0, 2, 3 and stops at 5, the size.
    for (size_t from = 0; from < line.size();) {
        const size_t end = line.find('\0', from);
        words.push_back(line.substr(from, end - from));
        from = end == std::string::npos ? line.size() : end + 1;
    }
    // These pointers lead into `words`, which must not change from here on; execv needs the null
    // entry at the end.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    // Reached only when execv fails, as a successful call does not return.
    throw std::runtime_error("runInFreshHome: cannot start the program again");
}

std::string freshHome() {
    const char* home = std::getenv(HOME_MARK);
    return home ? home : "";
}

}  // namespace QuorTesting
