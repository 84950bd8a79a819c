#include "Src/Common/Base/ProgramEnd.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace BV::StartUp {
namespace {

struct Finishers {
    std::mutex mutex;
    std::array<void (*)(), MAX_PROGRAM_FINISHERS> added{};
    int count = 0;
    bool finished = false;
};

// Never destroyed: a finisher may be added or the end run from a static destructor.
Finishers& finishers() {
    static Finishers* const all = new Finishers;
    return *all;
}

}  // namespace

void atProgramEnd(void (*finish)()) {
    Finishers& all = finishers();
    std::lock_guard lock(all.mutex);
    if (!finish || all.count == MAX_PROGRAM_FINISHERS)
        return;
    for (int i = 0; i < all.count; ++i)
        if (all.added[static_cast<std::size_t>(i)] == finish)
            return;
    all.added[static_cast<std::size_t>(all.count++)] = finish;
    // A program whose main does not run its end (or that calls exit) runs it at exit, still
    // before the libraries are unloaded.
    if (all.count == 1)
        std::atexit(&finishProgram);
}

void finishProgram() {
    std::array<void (*)(), MAX_PROGRAM_FINISHERS> run{};
    int count = 0;
    {
        Finishers& all = finishers();
        std::lock_guard lock(all.mutex);
        if (all.finished)
            return;
        all.finished = true;
        run = all.added;
        count = all.count;
    }
    // Unlocked: a finisher may itself add one, which then no longer runs.
    for (int i = count - 1; i >= 0; --i)
        run[static_cast<std::size_t>(i)]();
}

}  // namespace BV::StartUp
