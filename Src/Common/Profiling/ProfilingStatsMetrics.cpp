#include "Src/Common/Profiling/ProfilingStatsMetrics.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingMarker.h"
#include "Src/Common/Profiling/ProfilingRecord.h"

namespace BV {

namespace {
constexpr std::string_view RECORDING_ON = "RecordingState.On";

bool inside(const StatsSession& session, std::int64_t time) {
    return session.startTime <= time && time <= session.endTime;
}
}  // namespace

struct ProfilingStatsMetrics::Record {
    std::int64_t timeStamp = 0;
    std::uint32_t threadId = 0;
    std::optional<std::string> text;
    std::uint32_t command = 0;
    std::optional<std::int64_t> asyncId;
    std::int64_t statsId = 0;
    bool opensSession = false;
    bool finalizeRequest = false;
    bool finalize = false;
};

ProfilingStatsMetrics::ProfilingStatsMetrics(ProfilingEngine* engine) : engine_(engine) {}

ProfilingStatsMetrics& processMetrics() {
    static ProfilingStatsMetrics* const reader = new ProfilingStatsMetrics();
    return *reader;
}

ProfilingStatsMetrics& metrics = processMetrics();

void ProfilingStatsMetrics::beginSession() {
    std::lock_guard guard(lock_);
    sessions_.clear();
    threadScopes_.clear();
    allSession_ = std::make_unique<StatsSession>();
    defaultSession_ = std::make_unique<StatsSession>();
    parkedSamples_.clear();
}

void ProfilingStatsMetrics::process(const std::byte* records, std::uint32_t used) {
    if (!records || used == 0)
        return;
    const std::byte* const end = records + used;
    const std::byte* at = records;
    auto take = [&](void* out, std::size_t count) {
        if (static_cast<std::size_t>(end - at) < count)
            return false;
        std::memcpy(out, at, count);
        at += count;
        return true;
    };
    while (at < end) {
        Record record;
        std::uint32_t fields = 0, core = 0;
        if (!take(&fields, 4) || !take(&record.timeStamp, 8) || !take(&record.threadId, 4) || !take(&core, 4))
            return;  // a cut record ends the buffer
        bool whole = true;
        for (std::uint32_t f = 0; f < fields && whole; ++f) {
            std::uint32_t type = 0;
            if (!(whole = take(&type, 4)))
                break;
            if (type == static_cast<std::uint32_t>(MarkerField::Int64)) {
                std::int64_t ignored;
                whole = take(&ignored, 8);
            } else if (type == static_cast<std::uint32_t>(MarkerField::Command)) {
                std::uint32_t command = 0;
                if (!(whole = take(&command, 4)))
                    break;
                if (command < static_cast<std::uint32_t>(MarkerCommand::AsyncId) ||
                    command > static_cast<std::uint32_t>(MarkerCommand::StatsFinalize)) {
                    record.command = command;
                    continue;
                }
                // The value travels in the next field, read as an Int64 whatever its type says.
                std::uint32_t nextType = 0;
                std::int64_t value = 0;
                if (!(whole = take(&nextType, 4) && take(&value, 8)))
                    break;
                ++f;
                switch (static_cast<MarkerCommand>(command)) {
                    case MarkerCommand::AsyncId: record.asyncId = value; break;
                    case MarkerCommand::SessionId:
                        record.statsId = value;
                        record.opensSession = true;
                        break;
                    case MarkerCommand::StatsId: record.statsId = value; break;
                    case MarkerCommand::StatsFinalizeRequest:
                        record.statsId = value;
                        record.finalizeRequest = true;
                        break;
                    default:
                        record.statsId = value;
                        record.finalize = true;
                        record.command = command;
                }
            } else if (type == static_cast<std::uint32_t>(MarkerField::String)) {
                const void* zero = std::memchr(at, 0, static_cast<std::size_t>(end - at));
                if (!(whole = zero != nullptr))
                    break;
                const auto length = static_cast<std::size_t>(static_cast<const std::byte*>(zero) - at);
                record.text = std::string(reinterpret_cast<const char*>(at), length);
                at += length + 1;
            }
        }
        if (!whole)
            return;
        if (fields != 0)
            handle(record);
    }
}

void ProfilingStatsMetrics::handle(const Record& record) {
    const auto begin = static_cast<std::uint32_t>(MarkerCommand::Begin);
    const auto endCommand = static_cast<std::uint32_t>(MarkerCommand::End);
    if (record.opensSession) {
        StatsSession& session = getOrCreate(record.statsId);
        if (record.command == begin)
            session.setStartTime(record.timeStamp);
        else if (record.command == endCommand)
            session.setEndTime(record.timeStamp);
        if (record.text)
            session.setName(record.text->c_str());
    }
    if (record.finalizeRequest)
        requestFinalize(record.statsId);
    if (record.finalize) {
        StatsSession& session = getOrCreate(record.statsId);
        redistribute();
        session.finalize(listener.load());
        prune();
    }
    if (!record.text)
        return;
    const std::string& text = *record.text;
    if (record.asyncId) {
        StatsSession& session = getOrCreate(record.statsId);
        if (record.command == begin) {
            session.openAsyncScopes.push_back({*record.asyncId, text, record.timeStamp});
        } else if (record.command == endCommand) {
            auto& open = session.openAsyncScopes;
            auto found = std::find_if(open.begin(), open.end(), [&](const StatsSession::OpenAsyncScope& s) {
                return s.asyncId == *record.asyncId;
            });
            if (found != open.end()) {
                const StatsSession::OpenAsyncScope scope = *found;
                open.erase(found);
                file(record.statsId, scope.name, scope.begin, record.timeStamp);
            }
        }
    } else if (record.command == begin) {
        threadScopes_[record.threadId].emplace_back(text, record.timeStamp);
    } else if (record.command == endCommand) {
        auto& stack = threadScopes_[record.threadId];
        if (!stack.empty() && stack.back().first == text) {
            const auto scope = stack.back();
            stack.pop_back();
            file(record.statsId, scope.first, scope.second, record.timeStamp);
        }
    }
    if (text == RECORDING_ON) {
        StatsSession* session = record.statsId != 0 ? findSession(record.statsId) : sessionHolding(record.timeStamp);
        if (record.statsId == 0 && !session)
            session = defaultSession_.get();
        if (session)
            session->results.Recording = true;
    }
}

StatsSession* ProfilingStatsMetrics::findSession(std::int64_t id) {
    std::lock_guard guard(lock_);
    for (const auto& session : sessions_)
        if (session->id == id)
            return session.get();
    return nullptr;
}

std::size_t ProfilingStatsMetrics::trackedSessionCount() const {
    std::lock_guard guard(lock_);
    return sessions_.size();
}

StatsSession& ProfilingStatsMetrics::getOrCreate(std::int64_t id) {
    std::lock_guard guard(lock_);
    if (StatsSession* found = findSession(id))
        return *found;
    auto session = std::make_unique<StatsSession>();
    session->id = id;
    sessions_.push_back(std::move(session));
    return *sessions_.back();
}

StatsSession* ProfilingStatsMetrics::sessionHolding(std::int64_t time) {
    std::lock_guard guard(lock_);
    for (const auto& session : sessions_)
        if (inside(*session, time))
            return session.get();
    return nullptr;
}

void ProfilingStatsMetrics::file(std::int64_t statsId, const std::string& name, std::int64_t begin, std::int64_t end) {
    if (name.empty())
        return;
    if (statsId != 0) {
        if (StatsSession* session = findSession(statsId))
            session->addSample(name, begin, end);
        else
            parkedSamples_.push_back({statsId, name, begin, end});
    } else if (StatsSession* session = sessionHolding(begin)) {
        session->addSample(name, begin, end);
    } else {
        defaultSession_->addSample(name, begin, end);
    }
    allSession_->addSample(name, begin, end);
}

void ProfilingStatsMetrics::requestFinalize(std::int64_t statsId) {
    ProfilingEngine& engine = engine_ ? *engine_ : ProfilingEngine::getGlobal();
    engine.flush();
    engine.sync();
    {
        ProfilingMarker marker(2, 12);
        if (marker) {
            marker.writeCommand(MarkerCommand::StatsFinalize);
            marker.writeInt64(statsId);
        }
    }
    engine.flush();
}

void ProfilingStatsMetrics::redistribute() {
    auto fresh = std::make_unique<StatsSession>();
    for (const auto& [name, stats] : defaultSession_->markers)
        for (const auto& [begin, end] : stats.samples) {
            if (StatsSession* session = sessionHolding(begin))
                session->addSample(name, begin, end);
            else
                fresh->addSample(name, begin, end);
        }
    defaultSession_ = std::move(fresh);
    auto& parked = parkedSamples_;
    parked.erase(std::remove_if(parked.begin(), parked.end(),
                                [&](const ParkedSample& sample) {
                                    StatsSession* session = findSession(sample.statsId);
                                    if (!session)
                                        return false;
                                    session->addSample(sample.name, sample.begin, sample.end);
                                    return true;
                                }),
                 parked.end());
}

void ProfilingStatsMetrics::prune() {
    std::lock_guard guard(lock_);
    auto& sessions = sessions_;
    if (sessions.size() <= MAX_TRACKED_SESSIONS)
        return;
    std::stable_sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
        const bool aDone = a->isFinalized(), bDone = b->isFinalized();
        if (aDone != bDone)
            return !aDone;
        return a->startTime > b->startTime;
    });
    sessions.resize(MAX_TRACKED_SESSIONS);
}

void ProfilingStatsMetrics::endSession() {
    std::lock_guard guard(lock_);
    redistribute();
    for (const auto& session : sessions_) {
        session->openAsyncScopes.clear();
        session->finalize(listener.load());
    }
    allSession_->openAsyncScopes.clear();
    allSession_->finalize(nullptr);
    prune();
}

}  // namespace BV
