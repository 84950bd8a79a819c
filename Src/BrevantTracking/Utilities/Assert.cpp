#include "Src/BrevantTracking/Utilities/Assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace BV::Diagnostics::Detail {
namespace {

constexpr char const* HEADER = "\nAssertion failed!\n\nFile: %s, Line %d\nExpression: %s\n";

std::mutex& reportMutex() {
    static std::mutex* mutex = new std::mutex;  // never destroyed: reports may come during exit
    return *mutex;
}

bool fatal(int level) { return level <= 4; }

}  // namespace

void Assert::operator()() const {
    std::fprintf(stderr, HEADER, file, line, expression);
    if (fatal(level))
        std::abort();
}

void Assert::operator()(char const* format, ...) const {
    std::unique_lock lock(reportMutex());
    std::fprintf(stderr, HEADER, file, line, expression);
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
