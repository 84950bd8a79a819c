/*
 * Checks how the event filter turns per-frame confidences into active, started and finished flags.
 * The run helper drives a filter over a sequence of frames and collects one Report per frame,
 * which the tests compare with a written-out sequence. Covered are the counting of enable and
 * disable frames, the priority between two events, and a configured event the object lacks.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/ObjectTracker2D/Filtering/EventHandlerFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/testing/FilterTestSupport.h"

namespace {

using namespace OE::ObjectTracker2D;
using namespace OE::ObjectTracker2D::Testing;

struct Report {
    bool active, started, finished;
    // Needed by EXPECT_EQ, which compares whole vectors of reports.
    bool operator==(const Report& o) const {
        return active == o.active && started == o.started && finished == o.finished;
    }
};

// Lets a failed comparison print readable reports: STARTED appears as {110}.
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{" << r.active << r.started << r.finished << "}";
}

// Feeds per-frame confidences of each event and collects the reports of `watched`.
std::vector<Report> run(EventHandlerFilter& filter, const std::vector<std::map<std::string, float>>& frames,
                        const std::string& watched, std::vector<int>* phases = nullptr) {
    std::vector<Report> reports;
    // One object serves all frames, so its flags carry over, and an event left out of a frame
    // keeps its last confidence.
    auto object = std::make_shared<Object>();
    for (std::size_t t = 0; t < frames.size(); ++t) {
        for (const auto& [name, confidence] : frames[t])
            object->events[name].confidence = confidence;
        // Timestamps start at 1 and rise by one per frame.
        step(filter, object, frame(t + 1));
        // Throws if the watched event never appeared in the frames, which fails the test instead
        // of reporting a default.
        const Object::Event& e = object->events.at(watched);
        reports.push_back({e.isActive, e.justStarted, e.justFinished});
        if (phases)
            phases->push_back(filter.eventStates().at(watched).phase);
    }
    return reports;
}

// The fields are active, started, finished. FINISHED is already inactive, so an event's last
// active frame is the one before it.
constexpr Report OFF{false, false, false};
constexpr Report STARTED{true, true, false};
constexpr Report ON{true, false, false};
constexpr Report FINISHED{false, false, true};

TEST(ObjectTracker2DEventHandler, DebounceSequences) {
    struct Case {
        const char* name;
        const char* config;
        std::vector<float> confidences;
        std::vector<Report> reports;
        std::vector<int> phases;
    };
    // Each case lists one confidence, one report and one phase per frame. Phase 2 goes with every
    // active report, and phase 1 with frames in which enabling has begun but is not complete. In
    // the third case 0.2 counts the first of two off frames, 0.5 lies between the thresholds and
    // neither adds nor resets, and the second 0.2 finishes the event.
    const Case cases[] = {
        {"three frames to arm",
         R"({"e": {"enable_threshold": 0.6, "disable_threshold": 0.3, "enable_frames": 3, "disable_frames": 1}})",
         {0.7f, 0.7f, 0.7f, 0.7f},
         {OFF, OFF, STARTED, ON},
         {1, 1, 2, 2}},
        {"zero enable frames activate at once",
         R"({"e": {"enable_threshold": 0.6, "disable_threshold": 0.3}})",
         {0.7f},
         {STARTED},
         {2}},
        {"middle frame holds the off count",
         R"({"e": {"enable_threshold": 0.6, "disable_threshold": 0.3, "enable_frames": 1, "disable_frames": 2}})",
         {0.7f, 0.2f, 0.5f, 0.2f},
         {STARTED, ON, ON, FINISHED},
         {2, 2, 2, 0}},
        {"a threshold itself counts as between",
         R"({"e": {"threshold": 0.5}})",
         {0.5f, 0.6f, 0.5f, 0.4f},
         {OFF, STARTED, ON, FINISHED},
         {0, 2, 2, 0}},
        {"arming falls back only after the off frames, restarted by a rise",
         R"({"e": {"enable_threshold": 0.6, "disable_threshold": 0.3, "enable_frames": 5, "disable_frames": 2}})",
         {0.7f, 0.2f, 0.7f, 0.2f, 0.2f},
         {OFF, OFF, OFF, OFF, OFF},
         {1, 1, 1, 1, 0}},
    };
    // A new filter for each case keeps counts and phases from leaking into the next one.
    for (const Case& c : cases) {
        EventHandlerFilter filter;
        // A rejected configuration ends the whole test, while a wrong sequence below is reported
        // and the remaining cases still run.
        ASSERT_TRUE(filter.Initialize(
            section(std::string(R"({"stage": "before_postprocessing", "events": )") + c.config + "}")))
            << c.name;
        std::vector<std::map<std::string, float>> frames;
        for (float confidence : c.confidences)
            frames.push_back({{"e", confidence}});
        std::vector<int> phases;
        EXPECT_EQ(run(filter, frames, "e", &phases), c.reports) << c.name;
        EXPECT_EQ(phases, c.phases) << c.name;
    }
}

TEST(ObjectTracker2DEventHandler, HigherPriorityOutranksAndHandsOver) {
    EventHandlerFilter filter;
    ASSERT_TRUE(filter.Initialize(section(R"({"stage": "before_postprocessing", "events": {
        "high": {"priority": 5, "threshold": 0.5}, "low": {"priority": 1, "threshold": 0.5}}})")));
    const std::vector<std::map<std::string, float>> frames = {
        {{"high", 0.9f}, {"low", 0.9f}},
        {{"high", 0.9f}, {"low", 0.9f}},
        {{"high", 0.1f}, {"low", 0.9f}},
    };
    // A second filter with the same configuration, because run watches one event and leaves its
    // filter in the state of the last frame; replaying the frames on the first one would not start
    // from rest.
    EventHandlerFilter twin;
    twin.Initialize(section(R"({"stage": "before_postprocessing", "events": {
        "high": {"priority": 5, "threshold": 0.5}, "low": {"priority": 1, "threshold": 0.5}}})"));
    // In the first two frames "low" is above its threshold yet stays off behind "high". When
    // "high" falls to 0.1 in the third, it finishes and "low" starts in that same frame.
    EXPECT_EQ(run(filter, frames, "high"), (std::vector<Report>{STARTED, ON, FINISHED}));
    EXPECT_EQ(run(twin, frames, "low"), (std::vector<Report>{OFF, OFF, STARTED}));
}

TEST(ObjectTracker2DEventHandler, MissingConfiguredEventIsALogicError) {
    EventHandlerFilter filter;
    filter.Initialize(section(R"({"stage": "before_postprocessing", "events": {"pinch": {"threshold": 0.5},
                                  "wave": {"priority": 2, "threshold": 0.5}}})"));
    auto object = std::make_shared<Object>();
    object->events["pinch"].confidence = 0.9f;
    object->events["other"].confidence = 0.9f;
    // UpdateState accepts the object although "wave" is missing, and tracks "other" although no
    // section configures it; the error comes only from UpdateObject.
    filter.UpdateState(object, frame(1));
    EXPECT_EQ(filter.eventStates().count("other"), 1u);
    EXPECT_THROW(filter.UpdateObject(object, frame(1)), std::logic_error);
    // Once the higher-priority event is present and active, the walk stops before the gap.
    object->events["wave"].confidence = 0.9f;
    object->events.erase("pinch");
    step(filter, object, frame(2));
    EXPECT_TRUE(object->events.at("wave").isActive);
    // An event without configuration stays inactive even at 0.9.
    EXPECT_FALSE(object->events.at("other").isActive);
}

}  // namespace
