#include "Src/Common/Threading/BackgroundWork.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "Src/Common/Base/ProgramEnd.h"
#include "Src/Common/LibraryStartUp.h"
#include "Src/Common/Log.h"
#include "platform/dispatch/Dispatch.h"

namespace BV::Threading::BackgroundWork {

namespace {

namespace ExitConstants {
// Longest the exit waits; a network's run takes tens of milliseconds.
constexpr auto EXIT_WAIT = std::chrono::seconds(5);
}  // namespace ExitConstants

class Count {
public:
    void begin() {
        std::lock_guard<std::mutex> guard(mutex_);
        ++running_;
    }
    void end() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
    bool waitUntilIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (idle_.wait_for(lock, ExitConstants::EXIT_WAIT, [this] { return running_ == 0; }))
            return true;
        BV_LOG_WARNING("[BackgroundWork] %d pieces still running at exit\n", running_);
        return false;
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

// Never destroyed: a piece that outlives the exit's wait still ends on it.
Count& count() {
    static Count* const running = new Count;
    return *running;
}

// Made at the first piece, so the exit waits before what existed earlier is destroyed.
struct ExitWait {
    ExitWait() = default;
    ExitWait(const ExitWait&) = delete;
    ExitWait& operator=(const ExitWait&) = delete;
    ~ExitWait() { finishBeforeExit(); }
};

}  // namespace

Piece::Piece() {
    count().begin();
    static ExitWait exitWait;
}

Piece::~Piece() {
    if (counted_)
        count().end();
}

void keepUntilThisThreadEnds(Piece piece) {
    thread_local std::optional<Piece> kept;
    kept.emplace(std::move(piece));
}

bool finishBeforeExit() {
    const bool piecesEnded = count().waitUntilIdle();
    if (Platform::Dispatch::quiesceForExit(ExitConstants::EXIT_WAIT))
        return piecesEnded;
    BV_LOG_WARNING("[BackgroundWork] dispatch worker threads still busy at exit\n");
    return false;
}

}  // namespace BV::Threading::BackgroundWork

namespace BV::StartUp {

// vistrel_common's initialiser, called by the start-up of every program that links it.
void initialiseFoundation() {
    atProgramEnd([] { Threading::BackgroundWork::finishBeforeExit(); });
    libraryInitialised("vistrel_common");
}

}  // namespace BV::StartUp
