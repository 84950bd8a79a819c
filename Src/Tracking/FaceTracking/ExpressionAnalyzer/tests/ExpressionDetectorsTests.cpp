// The per-face detectors on scripted measures: thresholds, hysteresis, the
// brow history, the kiss and smile averages, the eyes and the head movements.

#include "Src/Tracking/FaceTracking/ExpressionAnalyzer/tests/AnalyzerFixture.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

namespace BV::Testing {
namespace {

using Analyzer = FaceExpressionAnalyzer;

// One row for analyzeExpressionCommon: history is the window before the call, relative chooses
// between a ratio to the quantile and a threshold raised by it, and below turns the comparison
// round.
struct CommonCase {
    const char* name;
    FaceExpressionAnalyzer::BrowHistory history;
    float value;
    float threshold;
    float quantile;
    bool relative;
    bool below;
    bool expected;
};

// The new value joins the history before the quantile is picked, so a lone value gives the ratio
// 1. In the row of (5, 4, 3, 2, 1) with 0, picking 3 makes the bar -2.5 + 3 = 0.5 and the answer
// false; picking 2 would make it -0.5 and the answer true.
TEST(FaceExpressionDetectors, HistoryTestComparesWithTheQuantileOfTheHistoryAndTheValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CommonCase cases[] = {
        {"a first value is its own quantile", {}, 2.0f, 1.175f, 0.3f, true, false, false},
        {"ratio above", {1, 1, 1, 1}, 1.3f, 1.175f, 0.3f, true, false, true},
        {"ratio not above", {1, 1, 1, 1}, 1.1f, 1.175f, 0.3f, true, false, false},
        {"ratio below", {1, 1, 1}, 0.9f, 0.93f, 0.5f, true, true, true},
        {"ratio not below", {1, 1, 1}, 0.95f, 0.93f, 0.5f, true, true, false},
        // k = int(4 × 0.5) = 2 of (0.1, 0.2, 0.3, v): the threshold becomes 0.55.
        {"raised threshold, value below it", {0.1f, 0.2f, 0.3f}, 0.5f, 0.25f, 0.5f, false, false, false},
        {"raised threshold, value above it", {0.1f, 0.2f, 0.3f}, 0.6f, 0.25f, 0.5f, false, false, true},
        // (0, 1, 2, 3, 4, 5): the quantile 0.5 picks 3, not 2.
        {"the k-th smallest counts from zero", {5, 4, 3, 2, 1}, 0.0f, -2.5f, 0.5f, false, false, false},
        {"NaN is never above", {1, 1}, nan, 1.0f, 0.3f, true, false, false},
        {"NaN is never below", {1, 1}, nan, 1.0f, 0.3f, true, true, false},
    };
    for (const CommonCase& c : cases) {
        // The call changes the history it is given, so each row works on a copy and the original
        // size stays available for the check below.
        FaceExpressionAnalyzer::BrowHistory history = c.history;
        EXPECT_EQ(Analyzer::analyzeExpressionCommon(history, c.value, c.threshold, c.quantile, c.relative, c.below),
                  c.expected)
            << c.name;
        // Exactly one value is added per call, and the NaN rows show that an unusable value is
        // stored too.
        EXPECT_EQ(history.size(), c.history.size() + 1) << c.name;
    }
}

TEST(FaceExpressionDetectors, HistoryKeepsTheLatestSixtyValues) {
    FaceExpressionAnalyzer::BrowHistory history(60, 1.0f);
    // Marks the oldest entry. If the window dropped its newest value instead, the 9 would survive
    // and the count of ones would be 59.
    history.front() = 9.0f;
    Analyzer::analyzeExpressionCommon(history, 1.0f, 1.0f, 0.3f, true, false);
    ASSERT_EQ(history.size(), 60u);
    EXPECT_EQ(std::count(history.begin(), history.end(), 1.0f), 60);
}

// Measures in the order met: each row gives the record's level and count after it.
struct Step {
    float value;
    bool active;
    // The frame that flips the state counts as 1, and each later frame that holds it adds one.
    int framesInState;
};

// The rows at 0.1f and 0.04f depend on the thresholds being doubles: as floats both pairs would be
// equal, and the results could no longer differ from those of an exact tie.
TEST(FaceExpressionDetectors, MouthOpensAboveTheTenthAndClosesAtFourHundredthsComparedInDouble) {
    const Step steps[] = {
        {0.05f, false, 2},  // between the thresholds: held
        {0.1f, true, 1},    // 0.1f is above the double 0.1
        {0.05f, true, 2},   // still above 0.04
        {0.041f, true, 3},  //
        {0.04f, false, 1},  // 0.04f is below the double 0.04
        {0.09f, false, 2},  //
        {0.5f, true, 1},    //
    };
    // Shared by all the rows, so their order matters. The new record is inactive with a count of
    // 1, which is why the first held row expects 2.
    FaceExpressions expressions;
    for (const Step& s : steps) {
        FaceMeasures m;
        m.mouthOpen = s.value;
        Analyzer::analyzeMouthExpressionsLandmarks(scriptedFace(m), expressions);
        const Expression& mouth = expressions.expressions[0];
        EXPECT_EQ(mouth.isActive, s.active) << s.value;
        EXPECT_EQ(mouth.framesInState, s.framesInState) << s.value;
    }
}

// Unlike the landmark version, which counts a held frame, this rule leaves even the count as it
// was between the thresholds. NaN fails both comparisons and so also leaves 3.
TEST(FaceExpressionDetectors, TwoThresholdMouthRuleLeavesTheRecordAloneBetweenThem) {
    struct Case {
        double value;
        bool active;
        int framesInState;
    };
    // Open at 0.1 or more, closed below 0.04, starting from a record open for 3 frames.
    const Case cases[] = {
        {0.1, true, 4},  {0.2, true, 4},  {0.039, false, 1},
        {0.05, true, 3}, {0.04, true, 3}, {std::numeric_limits<double>::quiet_NaN(), true, 3},
    };
    for (const Case& c : cases) {
        FaceExpressions expressions;
        expressions.expressions[0].isActive = true;
        expressions.expressions[0].framesInState = 3;
        Analyzer::analyzeMouthExpressions(expressions, c.value, 0.1, 0.04);
        EXPECT_EQ(expressions.expressions[0].isActive, c.active) << c.value;
        EXPECT_EQ(expressions.expressions[0].framesInState, c.framesInState) << c.value;
    }
}

// An open eye closes at 0.0149 but not at 0.016, and a closed one stays closed up to 0.0219.
// Intensity is (opening - 0.022) / -0.007 limited to 0..1: 0.0185 gives 0.5 whichever state the
// eye is in, while 0.05 gives -4 and so 0.
TEST(FaceExpressionDetectors, EyesCloseWithHysteresisAndReportAnIntensityEveryFrame) {
    struct Case {
        bool wasClosed;
        float opening;
        bool closed;
        float intensity;
    };
    const Case cases[] = {
        {false, 0.016f, false, (0.016f - 0.022f) / -0.007f},
        {false, 0.0149f, true, 1.0f},
        {false, 0.0185f, false, 0.5f},
        {true, 0.0185f, true, 0.5f},
        {true, 0.0219f, true, (0.0219f - 0.022f) / -0.007f},
        {true, 0.0221f, false, 0.0f},
        {true, 0.05f, false, 0.0f},
    };
    for (const Case& c : cases) {
        FaceMeasures m;
        m.leftEye = c.opening;
        // Held wide open in every row, so the right record must open by itself and can't borrow
        // the left eye's state or intensity.
        m.rightEye = 0.05f;
        FaceExpressions expressions;
        for (ExpressionType type : {ExpressionType::LeftEyeClose, ExpressionType::RightEyeClose})
            expressions.expressions[static_cast<std::size_t>(type)].isActive = c.wasClosed;
        Analyzer::analyzeEyesExpressionsLandmarks(scriptedFace(m), expressions);
        const Expression& left = expressions.expressions[static_cast<std::size_t>(ExpressionType::LeftEyeClose)];
        const Expression& right = expressions.expressions[static_cast<std::size_t>(ExpressionType::RightEyeClose)];
        EXPECT_EQ(left.isActive, c.closed) << c.opening;
        // The record starts with a count of 1, so a kept state reads 2 and a switch starts again
        // at 1.
        EXPECT_EQ(left.framesInState, left.isActive == c.wasClosed ? 2 : 1) << c.opening;
        EXPECT_NEAR(left.intensity, c.intensity, 1e-3) << c.opening;
        EXPECT_FALSE(right.isActive) << c.opening;
        EXPECT_EQ(right.intensity, 0.0f) << c.opening;
    }

    // Both eyes: the mean opening.
    FaceMeasures m;
    // The mean is 0.014, low enough to close, and its raw intensity 0.008 / 0.007 = 1.14 is cut to
    // 1. The right eye's 0.018 alone would not close a new record, so this row tells the mean from
    // a rule that needs each eye shut.
    m.leftEye = 0.01f;
    m.rightEye = 0.018f;
    FaceExpressions expressions;
    Analyzer::analyzeEyesExpressionsLandmarks(scriptedFace(m), expressions);
    const Expression& both = expressions.expressions[static_cast<std::size_t>(ExpressionType::EyesClose)];
    EXPECT_TRUE(both.isActive);
    EXPECT_EQ(both.intensity, 1.0f);
}

TEST(FaceExpressionDetectors, BrowsRiseAndFrownAgainstTheirRecentHeight) {
    FaceExpressionAnalyzer::BrowHistory history;
    FaceExpressions expressions;
    // The lambda keeps history and expressions across calls, so each call is the next frame of one
    // sequence. It returns the raise record (1) and the frown record (2).
    auto brows = [&](float height) {
        FaceMeasures m;
        m.brows = height;
        Analyzer::analyzeBrowsLandmarks(scriptedFace(m), expressions, history);
        return std::pair(expressions.expressions[1].isActive, expressions.expressions[2].isActive);
    };
    // The first frame is its own reference: nothing, however high.
    EXPECT_EQ(brows(0.5f), std::pair(false, false));
    // One frame adds two values, which sets the sizes expected further down.
    EXPECT_EQ(history.size(), 2u);
    // Drops the 0.5 heights so that the reference below is 0.2 alone.
    history.clear();
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(brows(0.2f), std::pair(false, false));
    // With 42 values at 0.2, the eight steps below add 16 and reach 58, still under the limit of
    // 60. At most eight of those lie on either side of 0.2, so the middle of the window stays at
    // 0.2 and each ratio is simply height / 0.2. Adding more steps could break that.
    EXPECT_EQ(history.size(), 42u);

    const struct {
        float height;
        bool raised;
        bool frowned;
    } steps[] = {
        {0.232f, false, false},  // 1.16: below the raise bar 1.175
        {0.24f, true, false},    // 1.2
        {0.23f, true, false},    // 1.15 holds a raise (1.13)
        {0.22f, false, false},   // 1.1
        {0.19f, false, false},   // 0.95: not under 0.93
        {0.18f, false, true},    // 0.9
        {0.188f, false, true},   // 0.94 holds a frown (0.95)
        {0.192f, false, false},  // 0.96
    };
    for (const auto& s : steps)
        EXPECT_EQ(brows(s.height), std::pair(s.raised, s.frowned)) << s.height;
    // The last step ended the frown, so its count has just started again.
    EXPECT_EQ(expressions.expressions[2].framesInState, 1);

    // Thirty more frames push the early values out of the window.
    for (int i = 0; i < 40; ++i)
        brows(0.3f);
    // Forty frames bring 80 values, more than the window holds, so just 0.3 is left and the ratio
    // is 1: a brow that stays high becomes the new normal.
    EXPECT_EQ(history.size(), 60u);
    EXPECT_EQ(brows(0.3f), std::pair(false, false));
}

// State before the frame, the mouth width seen, then the expected state after detection and
// update. A quiet frame moves the average by 0.025 of the difference and a kiss or smile by half
// that: 0.4 + 0.025 × 0.05 and 0.4 + 0.0125 × 0.1 both give 0.40125.
struct MouthCase {
    const char* name;
    float average;
    float kissFactor;
    float smileFactor;
    float width;
    bool wasKissing;
    bool wasSmiling;
    bool kissing;
    bool smiling;
    float newAverage;
    // The expected factors come as smile then kiss, the reverse of the input columns above. All
    // are floats, so a swapped pair in a row still compiles.
    float newSmileFactor;
    float newKissFactor;
};

// A smile raises the kiss factor towards 1.7 and a kiss raises the smile factor: one frame takes 1
// to 1.035, and without a smile 1.7 falls back to 1.63. When the average is replaced, the factors
// jump straight to their targets, hence 1.7 in the last row and 1 in the first.
TEST(FaceExpressionDetectors, KissAndSmileFollowTheMouthWidthAverageAndRaiseEachOthersBar) {
    const MouthCase cases[] = {
        {"fresh state takes the width at once", 0, 0, 0, 0.4f, false, false, false, false, 0.4f, 1, 1},
        {"wide mouth smiles", 0.4f, 1, 1, 0.5f, false, false, false, true, 0.40125f, 1, 1.035f},
        {"not wide enough", 0.4f, 1, 1, 0.45f, false, false, false, false, 0.40125f, 1, 1},
        {"a smile holds at a lower bar", 0.4f, 1, 1, 0.45f, false, true, false, true, 0.400625f, 1, 1.035f},
        {"narrow mouth kisses", 0.4f, 1, 1, 0.33f, false, false, true, false, 0.399125f, 1.035f, 1},
        {"a kiss holds at a wider mouth", 0.4f, 1, 1, 0.36f, true, false, true, false, 0.3995f, 1.035f, 1},
        {"after a smile the kiss bar is higher", 0.4f, 1.7f, 1, 0.33f, false, false, false, false, 0.39825f, 1, 1.63f},
        {"an average under 0.01 is replaced", 0.005f, 1, 1, 0.3f, false, false, false, true, 0.3f, 1, 1.7f},
    };
    for (const MouthCase& c : cases) {
        FaceMeasures m;
        m.mouthWidth = c.width;
        const Landmarks face = scriptedFace(m);
        FaceExpressions expressions;
        expressions.expressions[static_cast<std::size_t>(ExpressionType::Kiss)].isActive = c.wasKissing;
        expressions.expressions[static_cast<std::size_t>(ExpressionType::Smile)].isActive = c.wasSmiling;
        float average = c.average;
        float kissFactor = c.kissFactor;
        float smileFactor = c.smileFactor;
        // Both detectors must see the average from before this frame. The update comes last
        // because it reads the kiss and smile states they have just written.
        Analyzer::analyzeKissLandmarks(face, expressions, average, kissFactor);
        Analyzer::analyzeSmileLandmarks(face, expressions, average, smileFactor);
        EXPECT_EQ(expressions.expressions[static_cast<std::size_t>(ExpressionType::Kiss)].isActive, c.kissing)
            << c.name;
        EXPECT_EQ(expressions.expressions[static_cast<std::size_t>(ExpressionType::Smile)].isActive, c.smiling)
            << c.name;
        // Takes the smile factor before the kiss factor; swapping these two float arguments would
        // compile unnoticed.
        Analyzer::updateKissSmileAverage(face, expressions, average, smileFactor, kissFactor);
        EXPECT_NEAR(average, c.newAverage, 1e-6) << c.name;
        EXPECT_NEAR(smileFactor, c.newSmileFactor, 1e-6) << c.name;
        EXPECT_NEAR(kissFactor, c.newKissFactor, 1e-6) << c.name;
    }
}

// A pose of the scripted face's scale moved by one head movement.
SimilarityTransform3D<float> movedPose(std::size_t movement, double amount) {
    const auto s = static_cast<float>(SCRIPTED_FACE_WIDTH);
    SimilarityTransform3D<float> t;
    const auto a = static_cast<float>(amount);
    const float c = std::cos(a), n = std::sin(a);
    // The twelve values are three rows of four, with the translation last in each row. The amount
    // is in pixels for 0 and 1, a relative change of scale for 2 and radians for the rest. An
    // amount of 0 gives the same rest pose for every movement.
    switch (movement) {
        case 0: t.m = {s, 0, 0, 50 + a, 0, s, 0, 60, 0, 0, s, 0}; break;
        case 1: t.m = {s, 0, 0, 50, 0, s, 0, 60 + a, 0, 0, s, 0}; break;
        case 2: t.m = {s * (1 + a), 0, 0, 50, 0, s * (1 + a), 0, 60, 0, 0, s * (1 + a), 0}; break;
        case 3: t.m = {s * c, -s * n, 0, 50, s * n, s * c, 0, 60, 0, 0, s, 0}; break;   // about z
        case 4: t.m = {s * c, 0, s * n, 50, 0, s, 0, 60, -s * n, 0, s * c, 0}; break;   // about y
        default: t.m = {s, 0, 0, 50, 0, s * c, -s * n, 60, 0, s * n, s * c, 0}; break;  // about x
    }
    return t;
}

class HeadMovementTest : public AnalyzerTest {
protected:
    static constexpr double DT = 0.033;

    // With an image 100 pixels on each side, a shift of one pixel is 0.01 image widths or heights.
    HeadMovementTest() { analyzer.setInputImageSize({100, 100}); }

    // One frame 33 ms on with the face in `pose`.
    void frameAt(const SimilarityTransform3D<float>& pose) {
        // The landmarks stay the same in every frame and the measured transform is overwritten, so
        // the pose is all that changes.
        Landmarks face = scriptedFace({});
        face.rigidBodyTransform = pose;
        frame(std::vector<Landmarks>{face});
    }
    std::vector<bool> movements() const {
        std::vector<bool> out;
        // Relies on six consecutive enum values from MoveTx on, in the same order as the movement
        // numbers of movedPose.
        for (int k = 0; k < 6; ++k)
            out.push_back(record(static_cast<ExpressionType>(static_cast<int>(ExpressionType::MoveTx) + k)).isActive);
        return out;
    }
};

TEST_F(HeadMovementTest, EachMovementStartsAboveItsThresholdPerSecond) {
    // Per movement: the rate that starts it, and the change in one 33 ms frame
    // that rate asks for (pixels of the 100-pixel image, scale or radians).
    const double START[] = {0.35, 0.35, 0.8, 1.8, 2.0, 1.8};
    // Turns a rate into an amount for movedPose. For movement 0 the factor 1.1 gives 0.35 × 100 ×
    // 0.033 × 1.1 = 1.27 pixels, and 0.9 gives 1.04.
    const double UNIT[] = {100, 100, 1, 1, 1, 1};
    for (std::size_t k = 0; k < 6; ++k)
        for (double factor : {0.9, 1.1}) {
            // Going back to rest from the previous round's pose can itself count as a movement.
            // The second rest frame, after the pause, lets that end and gives the measured frame
            // an unmoved predecessor.
            frameAt(movedPose(k, 0));
            now += 1s;  // earlier movements run out
            frameAt(movedPose(k, 0));
            frameAt(movedPose(k, START[k] * UNIT[k] * DT * factor));
            std::vector<bool> expected(6, false);
            expected[k] = factor > 1;
            // Comparing all six flags also shows that one movement does not set off another.
            EXPECT_EQ(movements(), expected) << "movement " << k << " at " << factor;
        }
}

TEST_F(HeadMovementTest, MovementIsHeldFiveFramesThenEndsAndSlowerMovementKeepsItGoing) {
    frameAt(movedPose(0, 0));
    now += 1s;
    frameAt(movedPose(0, 0));
    // 20 pixels in 33 ms is about 6 image widths a second, far above the start rate.
    frameAt(movedPose(0, 20));
    EXPECT_TRUE(movements()[0]);
    EXPECT_EQ(record(ExpressionType::MoveTx).framesInState, 1);
    for (int i = 1; i <= 5; ++i) {
        // The pose no longer changes, so only the hold keeps the flag on; the sixth still frame,
        // after the loop, ends it.
        frameAt(movedPose(0, 20));
        EXPECT_TRUE(movements()[0]) << "frame " << i;
    }
    frameAt(movedPose(0, 20));
    EXPECT_FALSE(movements()[0]);

    // Once moving, 0.2 image widths a second (under the 0.35 start) keeps it.
    frameAt(movedPose(0, 0));
    double x = 0;
    // Ten frames outlast the five-frame hold, so the flag can stay on only if the slow movement of
    // 0.66 pixels a frame renews it.
    for (int i = 0; i < 10; ++i) {
        x += 0.2 * 100 * DT;
        frameAt(movedPose(0, x));
        EXPECT_TRUE(movements()[0]) << "frame " << i;
    }
}

TEST_F(HeadMovementTest, TurnsAreMeasuredTheShortWayRound) {
    frameAt(movedPose(3, 3.13));
    now += 1s;
    frameAt(movedPose(3, 3.13));
    // The short way gives 0.023 / 0.033 = 0.7 rad/s, under the start rate of 1.8. The plain
    // difference of 6.26 would start a turn.
    frameAt(movedPose(3, -3.13));  // 0.023 rad, not 6.26
    EXPECT_FALSE(movements()[3]);
    // Crosses the half-turn again, this time by 6.283 - 6.13 = 0.153 rad, or about 4.6 rad/s, so a
    // real turn over the seam is still noticed.
    frameAt(movedPose(3, 3.0));  // 0.15 rad in 33 ms
    EXPECT_TRUE(movements()[3]);
}

TEST(FaceExpressionTriggers, TriggersListTheEdgesInOrder) {
    auto expressionsWith = [](std::initializer_list<std::pair<ExpressionType, bool>> edges) {
        FaceExpressions e;
        // Any count other than 1 means no edge, so just the records listed in edges can produce
        // triggers.
        for (Expression& r : e.expressions)
            r.framesInState = 5;
        for (const auto& [type, active] : edges) {
            e.expressions[static_cast<std::size_t>(type)].isActive = active;
            e.expressions[static_cast<std::size_t>(type)].framesInState = 1;
        }
        // buildTriggers has to replace the list: the case without edges expects it empty, not
        // still holding this entry.
        e.triggers = {"stale"};
        return e;
    };
    struct Case {
        FaceExpressions expressions;
        std::vector<std::string> triggers;
    };
    // The mouth and brow sentences come first, then the Activated and Deactivated names in record
    // order, not in the order given: Kiss precedes SurprisedEmotion though it is listed second. A
    // raise and a frown ending together give a single return to normal.
    const Case cases[] = {
        {expressionsWith({}), {}},
        {expressionsWith({{ExpressionType::MouthOpen, true}, {ExpressionType::BrowsRaise, true}}),
         {"mouthWasJustOpened", "browsWereJustRaised", "mouthOpenActivated", "browsRaiseActivated"}},
        {expressionsWith({{ExpressionType::MouthOpen, false},
                          {ExpressionType::BrowsRaise, false},
                          {ExpressionType::BrowsFrown, false}}),
         {"mouthWasJustClosed", "browsWereJustReturnedToNormal", "mouthOpenDeactivated", "browsRaiseDeactivated",
          "browsFrownDeactivated"}},
        {expressionsWith({{ExpressionType::BrowsRaise, false}, {ExpressionType::BrowsFrown, true}}),
         {"browsWereJustReturnedToNormal", "browsWereJustFrowned", "browsRaiseDeactivated", "browsFrownActivated"}},
        {expressionsWith({{ExpressionType::SurprisedEmotion, true}, {ExpressionType::Kiss, true}}),
         {"kissActivated", "surprisedEmotionActivated"}},
    };
    for (const Case& c : cases) {
        // The triggers are written into the argument, so the const case is copied first.
        FaceExpressions e = c.expressions;
        Analyzer::buildTriggers(e);
        EXPECT_EQ(e.triggers, c.triggers);
    }
}

}  // namespace
}  // namespace BV::Testing
