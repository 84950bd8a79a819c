#include "Src/BrevantTracking/Utilities/Assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace BV::Diagnostics::Detail {
namespace {

constexpr char const* HEADER = "\nAssertion failed!\n\nFile: %s, Line %d\nExpression: %s\n";

std::mutex& reportMutex() {
    static std::mutex* mutex = new std::mutex;  // never destroyed: reports may come during exit
    return *mutex;
}

bool fatal(int level) { return level <= 4; }

// The source path from the project's folder on: the compiler's __FILE__ carries the
// checkout's location (or a path relative to the build folder) in front of it.
char const* projectPath(char const* file) {
    constexpr std::string_view PACKAGE = "Src/BrevantTracking/";
    const std::string_view path(file);
    for (std::size_t at = path.find(PACKAGE); at != std::string_view::npos; at = path.find(PACKAGE, at + 1)) {
        if (at == 0 || path[at - 1] == '/')
            return file + at;
    }
    return file;
}

}  // namespace

void Assert::operator()() const {
    std::fprintf(stderr, HEADER, projectPath(file), line, expression);
    if (fatal(level))
        std::abort();
}

void Assert::operator()(char const* format, ...) const {
    std::unique_lock lock(reportMutex());
    std::fprintf(stderr, HEADER, projectPath(file), line, expression);
    std::fputs("Message: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    if (fatal(level))
        std::abort();  // still holding the lock, so no other report interleaves
}

}  // namespace BV::Diagnostics::Detail
