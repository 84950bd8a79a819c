/*
 * Builds a tree of timed scopes for each thread and logs it after every REPORT_FRAMES completed
 * outermost scopes. A begin finds or creates the scope's node under the one on top of the thread's
 * stack and pushes it; the matching end pops it and adds the elapsed time. Begins and ends must
 * therefore pair up in nested order on one thread. The trees are thread local, so the profiler's
 * mutex guards only the log output.
 */
#include "Src/Common/Profiling/StdClockProfiler.h"

#include <charconv>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"

namespace BV {
namespace {

constexpr std::int64_t NOT_STARTED = std::numeric_limits<std::int64_t>::max();

std::int64_t nowNano() { return static_cast<std::int64_t>(Utils::getWallTimeNano()); }

// A node stands for one path of nested names, not for one name: a scope that recurses gets a new
// node below its own, so start is not overwritten while a run is open.
struct Event {
    std::int64_t start = NOT_STARTED;
    std::int64_t total = 0;
    // A begin looks its name up here once; reports visit children in the map's order.
    std::unordered_map<std::string, std::unique_ptr<Event>> children;
    std::int32_t count = 0;

    // Zeroes the figures but keeps the nodes for later frames to reuse; a name that has not run
    // since then is left out of the report by its zero count.
    void reset() {
        start = NOT_STARTED;
        total = 0;
        count = 0;
        for (auto& [name, child] : children)
            child->reset();
    }
};

struct ThreadState {
    Event root;
    std::deque<Event*> stack;
    std::int64_t lastReport = nowNano();
    std::int32_t frames = 0;
};

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

void appendFixed(std::string& out, double value, int precision) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, precision);
    out.append(text, result.ec == std::errc() ? result.ptr : text);
}

void appendInt(std::string& out, long long value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text), value);
    out.append(text, result.ptr);
}

void printEvent(std::string_view name, const Event& event, int depth, double parentSeconds, double elapsedSeconds) {
    using StdClockProfilerSettings::REPORT_COLUMN;
    std::string line = "BVPROF ";
    line.append(static_cast<std::size_t>(depth), '-');
    line += ' ';
    const std::size_t width = line.size() < REPORT_COLUMN ? REPORT_COLUMN - line.size() : 0;
    // A name too long for its column loses its beginning: at depth 2 the prefix takes 7 + 2 + 1 =
    // 10 characters, so the last 100 of the name stay.
    if (name.size() > width)
        name.remove_prefix(name.size() - width);
    line += name;
    if (line.size() < REPORT_COLUMN)
        line.append(REPORT_COLUMN - line.size(), ' ');

    // With 0.27 s in 540 runs, a parent total of 0.54 s and 5.4 s since the last report, the line
    // shows 50.00 prev, 5.00 tot, 0.500000/it and 100.00 perSec.
    const double seconds = static_cast<double>(event.total) / 1e9;
    if (event.count != 0) {
        // Formatted without the C locale so a comma locale cannot change it.
        line += ' ';
        appendFixed(line, seconds / parentSeconds * 100.0, 2);
        line += " prev;\t ";
        appendFixed(line, seconds / elapsedSeconds * 100.0, 2);
        line += " tot;\t ";
        appendFixed(line, seconds / event.count * 1000.0, 6);
        line += "/it;\t ";
        appendInt(line, event.count);
        line += " it;\t perSec ";
        appendFixed(line, event.count / elapsedSeconds, 2);
        line += ";\n";
        BV_LOG_INFO("%s", line.c_str());
    }
    for (const auto& [childName, child] : event.children)
        printEvent(childName, *child, depth + 1, seconds, elapsedSeconds);
}

void report(ThreadState& state, std::mutex& reportMutex) {
    const auto id = static_cast<unsigned long>(Utils::getThisThreadNativeId());
    const std::string threadName = Utils::getThisThreadName();
    const std::int64_t now = nowNano();
    {
        std::lock_guard lock(reportMutex);
        BV_LOG_INFO("BVPROF ===== THREAD %lx (%s) PROFILE START =====\n", id, threadName.c_str());
        printEvent("Global", state.root, 0, static_cast<double>(state.root.total) / 1e9,
                   static_cast<double>(now - state.lastReport) / 1e9);
        BV_LOG_INFO("BVPROF ====== THREAD %lx (%s) PROFILE END ======\n", id, threadName.c_str());
    }
    state.stack.clear();
    state.root.reset();
    state.frames = 0;
    // Read again after the logging, so the time spent writing the report does not count towards
    // the next interval.
    state.lastReport = nowNano();
}

}  // namespace

void StdClockProfiler::beginProfileImpl(const std::string& name) {
    ThreadState& state = threadState();
    const std::int64_t now = nowNano();
    if (state.stack.empty()) {
        // The root counts frames (one per outermost scope), closed in endProfileImpl.
        state.root.start = now;
        state.stack.push_back(&state.root);
    }
    Event* parent = state.stack.back();
    auto found = parent->children.find(name);
    if (found == parent->children.end())
        found = parent->children.emplace(name, std::make_unique<Event>()).first;
    Event* child = found->second.get();
    child->start = now;
    state.stack.push_back(child);
}

void StdClockProfiler::endProfileImpl() {
    ThreadState& state = threadState();
    // An end without a begin has nothing to close.
    if (state.stack.size() < 2)
        return;
    // One reading closes both the scope and the root, just as one opened both, so the root's total
    // equals the sum of its children's.
    const std::int64_t now = nowNano();
    Event* inner = state.stack.back();
    state.stack.pop_back();
    inner->total += now - inner->start;
    ++inner->count;
    if (state.stack.size() == 1) {
        Event* root = state.stack.back();
        state.stack.pop_back();
        root->total += now - root->start;
        ++root->count;
        ++state.frames;
    }
    // With the stack empty no node is open, so the report can reset the whole tree.
    if (state.stack.empty() && state.frames >= StdClockProfilerSettings::REPORT_FRAMES)
        report(state, reportMutex_);
}

}  // namespace BV
