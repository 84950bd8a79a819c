/*
 * Builds raw profiling records in memory, feeds them to a ProfilingStatsMetrics and checks which
 * stats session receives the resulting samples. The builder collects records in one byte vector,
 * and feed() hands them over as a single buffer and empties it, so a test can go on in stages.
 * Each metrics object needs beginSession() before it processes data. Session windows, open scopes
 * and parked samples live in the metrics object and carry over from one feed to the next.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Src/Common/Profiling/ProfilingRecord.h"
#include "Src/Common/Profiling/ProfilingStatsMetrics.h"

using namespace BV;

namespace {

// Profiling records built field by field, as engine code writes them.
class Records {
public:
    // Starts a 20-byte header: field count, 8-byte time, thread id and a last slot left at zero.
    // The position of the count is remembered because each field added later raises it in place.
    // Call this before adding fields, also after feed(), which empties the bytes but not that
    // position.
    Records& record(std::int64_t time, std::uint32_t thread = 1) {
        fieldCountAt_ = bytes_.size();
        put<std::uint32_t>(0);
        put(time);
        put(thread);
        put<std::uint32_t>(0);
        return *this;
    }
    Records& command(MarkerCommand command) {
        field(MarkerField::Command);
        put(static_cast<std::uint32_t>(command));
        return *this;
    }
    Records& int64(std::int64_t value) {
        field(MarkerField::Int64);
        put(value);
        return *this;
    }
    Records& text(const std::string& text) {
        field(MarkerField::String);
        for (char c : text)
            bytes_.push_back(static_cast<std::byte>(c));
        bytes_.push_back(std::byte{0});
        return *this;
    }
    // A scope boundary: [Begin or End, String name] with optional stats id.
    Records& scope(std::int64_t time, MarkerCommand boundary, const std::string& name, std::int64_t statsId = 0,
                   std::uint32_t thread = 1) {
        record(time, thread);
        // A stats id of 0 means untagged. With id 9 the record has four fields: StatsId, 9, the
        // boundary command and the name; without it, just the last two.
        if (statsId)
            command(MarkerCommand::StatsId).int64(statsId);
        return command(boundary).text(name);
    }
    const std::vector<std::byte>& bytes() const { return bytes_; }
    void feed(ProfilingStatsMetrics& metrics) {
        metrics.process(bytes_.data(), static_cast<std::uint32_t>(bytes_.size()));
        bytes_.clear();
    }

private:
    // Copies the value's own bytes, so the type of the argument decides the width in the record: 4
    // for the tags and counts, 8 for times and ids.
    template <typename T>
    void put(T value) {
        const auto* p = reinterpret_cast<const std::byte*>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof value);
    }
    void field(MarkerField type) {
        put(static_cast<std::uint32_t>(type));
        std::uint32_t count = 0;
        // Copied out and back with memcpy because strings have arbitrary length, so a later
        // record's count may lie at an unaligned offset. The pointer is taken after put(), which
        // may have moved the vector's storage.
        std::memcpy(&count, bytes_.data() + fieldCountAt_, 4);
        ++count;
        std::memcpy(bytes_.data() + fieldCountAt_, &count, 4);
    }
    std::vector<std::byte> bytes_;
    std::size_t fieldCountAt_ = 0;
};

// Keeps ids in the order of the calls rather than the session pointers, so the list remains usable
// after a session has been pruned.
struct Listener final : ProfilingStatsListener {
    void onSessionFinalized(StatsSession* session) override { finalized.push_back(session->id); }
    std::vector<std::int64_t> finalized;
};

// Returns 0 both for an unknown marker and for one without samples; looking it up does not add an
// entry.
std::size_t samplesOf(const StatsSession& session, const std::string& name) {
    auto found = session.markers.find(name);
    return found == session.markers.end() ? 0 : found->second.samples.size();
}

}  // namespace

TEST(ProfilingStatsMetrics, ClosedScopesBecomeSamplesOfTheirSession) {
    ProfilingStatsMetrics metrics;
    metrics.beginSession();
    // An empty buffer with a null pointer must be accepted and change nothing.
    metrics.process(nullptr, 0);
    Records records;
    // One record does two things: it opens session 7 at time 100 and begins a scope named "lens",
    // which the End at 140 turns into a sample.
    records.record(100).command(MarkerCommand::SessionId).int64(7).command(MarkerCommand::Begin).text("lens");
    records.scope(110, MarkerCommand::Begin, "A");
    records.scope(120, MarkerCommand::End, "B");  // not the open scope: nothing
    // Open scopes are tracked per thread. Thread 2's pair at 125 and 126 therefore closes its own
    // A and leaves thread 1's A, open since 110, for the End at 130.
    records.scope(125, MarkerCommand::Begin, "A", 0, 2);
    records.scope(126, MarkerCommand::End, "A", 0, 2);  // another thread's own A
    records.scope(130, MarkerCommand::End, "A");
    records.scope(140, MarkerCommand::End, "lens");
    records.scope(150, MarkerCommand::Begin, "tagged", 9);
    records.scope(160, MarkerCommand::End, "tagged", 9);
    records.record(170).command(MarkerCommand::End).int64(5);  // no text: no sample
    records.feed(metrics);

    StatsSession* lens = metrics.findSession(7);
    ASSERT_NE(lens, nullptr);
    EXPECT_EQ(lens->name, "lens");
    EXPECT_EQ(lens->startTime, 100);
    EXPECT_EQ(samplesOf(*lens, "lens"), 1u) << "the session record also opened a scope";
    EXPECT_EQ(samplesOf(*lens, "A"), 2u) << "untagged samples go by window: session 7's has no end yet";
    EXPECT_EQ(samplesOf(metrics.allSession(), "A"), 2u);
    EXPECT_EQ(samplesOf(metrics.allSession(), "tagged"), 1u);
    // The sample tagged 9 is counted in the all session at once, but waits for its own session
    // instead of falling to session 7, whose window would cover it.
    EXPECT_EQ(metrics.parkedSampleCount(), 1u) << "session 9 does not exist yet";
    EXPECT_EQ(metrics.findSession(9), nullptr);
    EXPECT_EQ(metrics.trackedSessionCount(), 1u);
}

TEST(ProfilingStatsMetrics, FinalizeRecordsRedistributeFinalizeAndPrune) {
    ProfilingStatsMetrics metrics;
    Listener listener;
    metrics.listener = &listener;
    metrics.beginSession();
    Records records;
    records.scope(10, MarkerCommand::Begin, "early");
    records.scope(20, MarkerCommand::End, "early");  // before any window: default session
    // Fed after "early" although its time is lower. When "early" closes, no window exists yet, so
    // the sample goes to the default session; the window from 5 to 50 covers 10 to 20 only
    // afterwards.
    records.record(5).command(MarkerCommand::SessionId).int64(1).command(MarkerCommand::Begin).text("one");
    records.record(50).command(MarkerCommand::SessionId).int64(1).command(MarkerCommand::End).text("one");
    // No End follows: the Begin alone sets the recording state. Time 30 lies in session 1's
    // window, time 70 outside it.
    records.scope(30, MarkerCommand::Begin, "RecordingState.On");
    records.scope(70, MarkerCommand::Begin, "RecordingState.On");  // in no window: the default session
    records.feed(metrics);
    EXPECT_EQ(samplesOf(metrics.defaultSession(), "early"), 1u);
    EXPECT_TRUE(metrics.defaultSession().results.Recording);

    // Finalizing sorts the default session's content again by the windows now known, so "early"
    // moves to session 1 while the state from time 70 does not.
    records.record(60).command(MarkerCommand::StatsFinalize).int64(1);
    records.feed(metrics);
    ASSERT_EQ(listener.finalized, std::vector<std::int64_t>{1});
    // Do not use this pointer after the next feed, which prunes session 1.
    StatsSession* one = metrics.findSession(1);
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(one->isFinalized());
    EXPECT_EQ(samplesOf(*one, "early"), 1u) << "moved into the window that now covers it";
    EXPECT_EQ(samplesOf(metrics.defaultSession(), "early"), 0u);
    EXPECT_TRUE(one->results.Recording);
    EXPECT_FALSE(metrics.defaultSession().results.Recording) << "the redistributed default session starts afresh";

    // Sessions 2 to 7 with later starts, 2 to 5 then finalized: the first pruning (seven sessions) keeps the open
    // ones with the latest starts, and drops the finalized 1 and 2.
    for (std::int64_t id = 2; id <= 7; ++id)
        records.record(100 * id).command(MarkerCommand::SessionId).int64(id).command(MarkerCommand::Begin).text("s");
    // These follow all the starts in the same buffer, so seven sessions are tracked before the
    // first of them is processed.
    for (std::int64_t id = 2; id <= 5; ++id)
        records.record(1000 + id).command(MarkerCommand::StatsFinalize).int64(id);
    records.feed(metrics);
    // Five tracked sessions and five successful lookups leave no room for session 2, so its
    // removal is checked too.
    EXPECT_EQ(metrics.trackedSessionCount(), 5u);
    for (std::int64_t id : {6, 7, 5, 4, 3})
        EXPECT_NE(metrics.findSession(id), nullptr) << id;
    EXPECT_EQ(metrics.findSession(1), nullptr);

    metrics.endSession();
    // Session 7 never got a finalize record, so it is endSession() that finalizes it here.
    EXPECT_TRUE(metrics.findSession(7)->isFinalized());
    EXPECT_TRUE(metrics.allSession().isFinalized());
    metrics.beginSession();
    EXPECT_EQ(metrics.trackedSessionCount(), 0u) << "a new stats session starts afresh";
}

TEST(ProfilingStatsMetrics, CutRecordsEndTheBufferWithoutReadingPastIt) {
    Records records;
    records.record(10).command(MarkerCommand::SessionId).int64(3).command(MarkerCommand::Begin).text("name");
    const std::vector<std::byte> bytes = records.bytes();
    // The record takes 57 bytes: header 20, then fields of 8, 12, 8 and 9. The lengths run from 0
    // to 56, and even the last one, which lacks just the string's terminator, must not create a
    // session.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        ProfilingStatsMetrics metrics;
        metrics.beginSession();
        // The bytes behind the cut are the real rest of the record, so a parser that ignored the
        // length would find session 3 and fail the check.
        metrics.process(bytes.data(), static_cast<std::uint32_t>(length));
        EXPECT_EQ(metrics.trackedSessionCount(), 0u) << "cut at " << length;
    }
    // The uncut record does create the session, which shows that the zeros above come from the
    // cuts and not from a malformed record.
    ProfilingStatsMetrics metrics;
    metrics.beginSession();
    metrics.process(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_NE(metrics.findSession(3), nullptr);
}
