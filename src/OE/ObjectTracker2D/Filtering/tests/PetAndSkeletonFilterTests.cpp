/*
 * Runs the two pet heatmap filters and the skeleton stabilizer over small hand-made objects and
 * compares the landmarks, boxes, directions and flags they leave behind. Objects are built by
 * withLandmarks or body and passed through a filter one numbered frame at a time, so state
 * gathered in earlier frames decides later results. The spread field is read in opposite senses:
 * for the freeze filter a small spread means a reliable landmark, while for the stabilizer it acts
 * as a score where larger is better. Missing landmarks are expected to end an update with an
 * exception, and the tests also check what the object holds afterwards.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/Filtering/PetHeatmapFillerFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/PetHeatmapLandmarkFreezeFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/SkeletonStabilizerFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/testing/FilterTestSupport.h"

namespace {

using namespace OE::ObjectTracker2D;
using namespace OE::ObjectTracker2D::Testing;
using OE::Testing::VisionLogCapture;
using Point = cv::Point_<float>;

std::shared_ptr<Object> withLandmarks(std::unordered_map<std::string, Object::Landmark> landmarks) {
    auto object = std::make_shared<Object>();
    object->landmarks = std::move(landmarks);
    return object;
}

TEST(ObjectTracker2DPetFiller, EyesGiveCentreBoxAndDirection) {
    PetHeatmapFillerFilter filter;
    ASSERT_TRUE(filter.Initialize(section(R"({"stage": "before_postprocessing", "use_eyes_for_bbox_size": true})")));
    auto object = withLandmarks({{"lefteye", landmark(0.4f, 0.5f, 0.1f)}, {"righteye", landmark(0.6f, 0.5f, 0.3f)}});
    // The centre is the mean of the eyes: x (0.4 + 0.6) / 2 = 0.5, spread (0.1 + 0.3) / 2 = 0.2.
    // The box is three eye distances wide, 3 * 0.2 = 0.6, and centred on that point, so its left
    // edge lies at 0.5 - 0.3 = 0.2.
    step(filter, object, frame(1));
    const Object::Landmark& center = object->landmarks.at("center");
    EXPECT_FLOAT_EQ(center.x, 0.5f);
    EXPECT_FLOAT_EQ(center.y, 0.5f);
    EXPECT_FLOAT_EQ(center.spread, 0.2f);
    EXPECT_NEAR(object->boundingBox.x, 0.2f, 1e-6f);
    EXPECT_NEAR(object->boundingBox.width, 0.6f, 1e-6f);
    // The direction stands square to the line between the eyes and points up, towards smaller y.
    // Its length is just under 1, so the expected value is not exactly -1.
    const cv::Point3_<float> main = object->directions.at("main");
    EXPECT_NEAR(main.x, 0.0f, 1e-6f);
    EXPECT_NEAR(main.y, -0.99995f, 1e-5f);

    // A single eye gives no midpoint and no line, so neither a centre nor a direction is added.
    auto oneEye = withLandmarks({{"lefteye", landmark(0.4f, 0.5f)}});
    step(filter, oneEye, frame(2));
    EXPECT_EQ(oneEye->landmarks.size(), 1u);
    EXPECT_TRUE(oneEye->directions.empty());
}

TEST(ObjectTracker2DPetFiller, LabelPairsBoundTheSize) {
    struct Case {
        std::unordered_map<std::string, Object::Landmark> landmarks;
        float size;
    };
    // Without the eyes option the size is three times a distance between labelled landmarks, and
    // the number of landmarks decides which pairs count. With two the size is 0. With three only
    // the eye distance 0.2 counts, although the nose is farther away. With four the nose counts
    // too: sqrt(0.1² + 0.4²) = 0.41231 from either eye, the largest distance.
    const Case cases[] = {
        {{{"lefteye", landmark(0.4f, 0.5f)}, {"righteye", landmark(0.6f, 0.5f)}}, 0.0f},
        {{{"lefteye", landmark(0.4f, 0.5f)}, {"righteye", landmark(0.6f, 0.5f)}, {"nose", landmark(0.5f, 0.9f)}},
         0.2f * 3.0f},
        {{{"center", landmark(0.5f, 0.5f)},
          {"lefteye", landmark(0.4f, 0.5f)},
          {"righteye", landmark(0.6f, 0.5f)},
          {"nose", landmark(0.5f, 0.9f)}},
         0.41231057f * 3.0f},
    };
    for (const Case& c : cases) {
        PetHeatmapFillerFilter filter;
        filter.Initialize(section(R"({"stage": "before_postprocessing"})"));
        auto object = withLandmarks(c.landmarks);
        step(filter, object, frame(1));
        EXPECT_NEAR(object->boundingBox.width, c.size, 1e-5f) << c.landmarks.size();
    }
}

// Four landmarks bring "nose" into the pairs, and the object has none: the
// frame ends with the lookup's error and nothing of the face is written.
TEST(ObjectTracker2DPetFiller, MissingLabelThrowsBeforeWriting) {
    PetHeatmapFillerFilter filter;
    filter.Initialize(section(R"({"stage": "before_postprocessing"})"));
    auto object = withLandmarks({{"lefteye", landmark(0.4f, 0.5f)},
                                 {"righteye", landmark(0.6f, 0.5f)},
                                 {"ear", landmark(0.1f, 0.1f)},
                                 {"chin", landmark(0.5f, 0.9f)}});
    // A recognisable box, so that the last check can tell an untouched box from a rewritten one.
    object->boundingBox = {0.1f, 0.2f, 0.3f, 0.4f};
    // A try block instead of EXPECT_THROW, because the message is compared as well. ADD_FAILURE is
    // needed: without it a run that throws nothing would skip the catch and pass this part.
    try {
        step(filter, object, frame(1));
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
    }
    EXPECT_EQ(object->landmarks.count("center"), 0u);
    EXPECT_EQ(object->directions.count("main"), 0u);
    EXPECT_EQ(object->boundingBox, (cv::Rect_<float>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST(ObjectTracker2DPetFreeze, GeometryPrediction) {
    struct Case {
        Point prevA, prevB, prevC, curA, curB, expected;
    };
    // The third point keeps its place relative to the line from A to B while that line turns,
    // stretches or shifts. In the first row the line turns by 90 degrees, so (0.5, 0.5) goes to
    // about (-0.5, 0.5); in the second it doubles, giving about (1, 1). Only the part square to
    // the line falls short by 0.00005, hence 0.49995 and 0.99995.
    const Case cases[] = {
        {{0, 0}, {1, 0}, {0.5f, 0.5f}, {0, 0}, {0, 1}, {-0.49995f, 0.5f}},
        {{0, 0}, {1, 0}, {0.5f, 0.5f}, {0, 0}, {2, 0}, {1.0f, 0.99995f}},
        {{0, 0}, {1, 0}, {0.5f, 0.5f}, {0.1f, 0.2f}, {1.1f, 0.2f}, {0.6f, 0.69995f}},
    };
    for (const Case& c : cases) {
        // The last argument is the fallback point. At (9, 9) it lies far from each expected
        // result, so a wrongly taken fallback shows at once.
        const Point p = PetHeatmapLandmarkFreezeFilter::GeometryBasedPointPrediction(c.prevA, c.prevB, c.prevC, c.curA,
                                                                                     c.curB, {9, 9});
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
    }
    VisionLogCapture log;
    // The two previous anchors are only 0.00005 apart, which counts as the same point: no
    // direction can be taken from them, so the fallback comes back unchanged and one line is
    // logged.
    const Point fallback = PetHeatmapLandmarkFreezeFilter::GeometryBasedPointPrediction(
        {0.2f, 0.2f}, {0.20005f, 0.2f}, {0.5f, 0.5f}, {0, 0}, {1, 1}, {0.7f, 0.8f});
    EXPECT_EQ(fallback, (Point{0.7f, 0.8f}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.texts()[0].find("wrong line setup, prevA = prevB"), std::string::npos);
    EXPECT_EQ(log.lines()[0].source, "src/OE/ObjectTracker2D/Filtering/PetHeatmapLandmarkFreezeFilter");
    EXPECT_EQ(log.lines()[0].function, "GeometryBasedPointPrediction");
    EXPECT_EQ(log.lines()[0].sourceLine, 51u);
    EXPECT_EQ(log.lines()[0].level, 1u);
}

// Reference pose frame (every landmark passes), then a frame with the eyes moved by (0.1, 0.05).
struct FreezeRun {
    // Both frames run in the constructor, so object already holds the result of the second one.
    // The limits text is parsed on its own and placed under "landmark_max_sigma". By spread the
    // second frame ranks the left eye first (0.01), then the right eye (0.02), then the nose
    // (0.08). The nose is measured at (0.3, 0.3), far from where the eyes' movement would put it,
    // so a held nose is easy to tell from a measured one.
    explicit FreezeRun(const std::string& limits) {
        nlohmann::json keys = nlohmann::json::parse(R"({"stage": "before_postprocessing"})");
        keys["landmark_max_sigma"] = nlohmann::json::parse(limits);
        filter.Initialize(std::make_shared<OE::JsonFileReader>(keys));
        auto reference = withLandmarks({{"lefteye", landmark(0.4f, 0.4f, 0.0005f)},
                                        {"righteye", landmark(0.6f, 0.4f, 0.0005f)},
                                        {"nose", landmark(0.5f, 0.6f, 0.0005f)}});
        step(filter, reference, frame(1));
        object = withLandmarks({{"lefteye", landmark(0.5f, 0.45f, 0.01f)},
                                {"righteye", landmark(0.7f, 0.45f, 0.02f)},
                                {"nose", landmark(0.3f, 0.3f, 0.08f)}});
        step(filter, object, frame(2));
    }
    Point at(const std::string& name) const {
        const auto& l = object->landmarks.at(name);
        return {l.x, l.y};
    }
    PetHeatmapLandmarkFreezeFilter filter;
    std::shared_ptr<Object> object;
};

TEST(ObjectTracker2DPetFreeze, HoldsUnreliableLandmarksFromTheReference) {
    {
        // The second most reliable has no limit: the whole pose moves with the left eye.
        FreezeRun run(R"({"nose": 0.05})");
        EXPECT_NEAR(run.at("lefteye").x, 0.5f, 1e-6f);
        EXPECT_NEAR(run.at("righteye").x, 0.7f, 1e-6f);
        // The nose's 0.08 exceeds its limit of 0.05, so its reference position (0.5, 0.6) is
        // shifted by the left eye's movement (0.1, 0.05) to (0.6, 0.65). Only the position is
        // replaced; the spread stays as measured.
        EXPECT_NEAR(run.at("nose").x, 0.6f, 1e-6f);
        EXPECT_NEAR(run.at("nose").y, 0.65f, 1e-6f);
        EXPECT_FLOAT_EQ(run.object->landmarks.at("nose").spread, 0.08f);
    }
    {
        // The second fails its limit: the nose follows both eyes, the eyes stay as measured.
        FreezeRun run(R"({"righteye": 0.015, "nose": 0.05})");
        EXPECT_NEAR(run.at("lefteye").x, 0.5f, 1e-6f);
        EXPECT_NEAR(run.at("righteye").x, 0.7f, 1e-6f);
        // The eyes keep their distance of 0.2, so the nose lands midway between them and 0.2
        // below: (0.6, 0.45 + 0.2). The tolerance is wider than above because the two-anchor
        // prediction falls slightly short of the exact point.
        EXPECT_NEAR(run.at("nose").x, 0.6f, 1e-4f);
        EXPECT_NEAR(run.at("nose").y, 0.65f, 1e-4f);
    }
    {
        // The most reliable fails: confidence 0, landmarks as measured.
        FreezeRun run(R"({"lefteye": 0.005, "nose": 0.05})");
        // The left eye's 0.01 is over its limit of 0.005. With no anchor to rely on, the nose is
        // left alone too, although it exceeds its own limit.
        EXPECT_EQ(run.object->confidence, 0.0f);
        EXPECT_NEAR(run.at("nose").x, 0.3f, 1e-6f);
    }
}

TEST(ObjectTracker2DPetFreeze, PassThroughBeforeAReferenceAndMissingReferenceThrows) {
    PetHeatmapLandmarkFreezeFilter filter;
    filter.Initialize(section(R"({"stage": "before_postprocessing", "landmark_max_sigma": {"nose": 0.05}})"));
    auto object = withLandmarks({{"lefteye", landmark(0.5f, 0.5f, 0.01f)}, {"nose", landmark(0.3f, 0.3f, 0.08f)}});
    step(filter, object, frame(1));
    EXPECT_NEAR(object->landmarks.at("nose").x, 0.3f, 1e-6f);
    // The nose is over its limit, so this frame does not become the reference, and with no earlier
    // one to fall back on the landmarks pass unchanged.
    EXPECT_TRUE(filter.referenceLandmarks().empty());

    // The reference pose has no "nose"; the one-anchor move needs it.
    auto good = withLandmarks({{"lefteye", landmark(0.5f, 0.5f, 0.01f)}});
    // The left eye has no limit and is the only landmark, so this frame passes and becomes the
    // reference.
    step(filter, good, frame(2));
    auto late = withLandmarks({{"lefteye", landmark(0.6f, 0.5f, 0.01f)}, {"nose", landmark(0.3f, 0.3f, 0.08f)}});
    // UpdateState is called directly, which shows that the lookup already fails there; both
    // landmarks still hold their measured positions afterwards.
    EXPECT_THROW(filter.UpdateState(late, frame(3)), std::out_of_range);
    EXPECT_NEAR(late->landmarks.at("nose").x, 0.3f, 1e-6f);
    EXPECT_NEAR(late->landmarks.at("lefteye").x, 0.6f, 1e-6f);

    // The two-anchor prediction needs the reference of the second landmark as well.
    PetHeatmapLandmarkFreezeFilter two;
    two.Initialize(section(R"({"stage": "before_postprocessing", "landmark_max_sigma": {"righteye": 0.015}})"));
    auto eye = withLandmarks({{"lefteye", landmark(0.5f, 0.5f, 0.01f)}});
    step(two, eye, frame(1));
    // The right eye's 0.02 is over its limit of 0.015, which selects the two-anchor prediction,
    // but the reference from frame 1 holds only the left eye.
    auto both = withLandmarks({{"lefteye", landmark(0.5f, 0.5f, 0.01f)}, {"righteye", landmark(0.7f, 0.5f, 0.02f)}});
    EXPECT_THROW(two.UpdateState(both, frame(2)), std::out_of_range);
}

SkeletonStabilizerFilter skeleton(const std::string& keys) {
    SkeletonStabilizerFilter filter;
    EXPECT_TRUE(filter.Initialize(section(keys))) << keys;
    return filter;
}

// Names are 'p' plus one digit, so count must not exceed 10. Position and spread are alike for
// each landmark, which leaves the scale as the only thing that differs between frames in the scale
// test.
std::shared_ptr<Object> body(float scale, float spread, int count = 3) {
    auto object = std::make_shared<Object>();
    object->scale = scale;
    for (int i = 0; i < count; ++i) {
        std::string name(1, 'p');
        name += static_cast<char>('0' + i);
        object->landmarks[name] = landmark(0.5f, 0.5f, spread);
    }
    return object;
}

int validCount(const Object& object) {
    int valid = 0;
    for (const auto& [name, l] : object.landmarks)
        valid += l.isValid ? 1 : 0;
    return valid;
}

TEST(ObjectTracker2DSkeletonStabilizer, ScaleWindows) {
    struct Case {
        int window;
        std::vector<int> validPerFrame;
    };
    // Flags stay cleared until the window is full: from the third frame for 3 and from the fifth
    // for 5. A window of 2 yields no valid landmark in the four frames run here.
    for (const Case& c : {Case{2, {0, 0, 0, 0}}, Case{3, {0, 0, 3, 3}}, Case{5, {0, 0, 0, 0, 3, 3}}}) {
        SkeletonStabilizerFilter filter =
            skeleton(nlohmann::json{{"window_size", c.window}, {"allowed_failed_frames_in_window", 1}}.dump());
        std::vector<int> valid;
        for (std::size_t t = 0; t < c.validPerFrame.size(); ++t) {
            // A scale that keeps growing by the same step has zero variance of its differences.
            auto object = body(100.0f + 10.0f * static_cast<float>(t), 0.9f);
            step(filter, object, frame(t + 1));
            valid.push_back(validCount(*object));
        }
        EXPECT_EQ(valid, c.validPerFrame) << c.window;
    }
}

TEST(ObjectTracker2DSkeletonStabilizer, LandmarkWindowsAndStableCount) {
    SkeletonStabilizerFilterConfig config;
    config.window_size = 5;
    config.allowed_failed_frames_in_window = 2;
    config.min_landmark_score = 0.2f;
    struct Case {
        std::vector<float> spreads;
        bool stable;
    };
    // The window holds five values and the minimum score is 0.2. One poor value is tolerated, two
    // are not, and exactly 0.2 counts as good. Four good values are not enough because the window
    // is not full. In the last row the two poor values have left the window by the time seven are
    // in.
    for (const Case& c : {Case{{0.9f, 0.1f, 0.9f, 0.9f, 0.9f}, true}, Case{{0.1f, 0.9f, 0.9f, 0.1f, 0.9f}, false},
                          Case{{0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, true}, Case{{0.9f, 0.9f, 0.9f, 0.9f}, false},
                          Case{{0.1f, 0.1f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f}, true}}) {
        SkeletonStabilizerLandmarkFilter history(config);
        for (float spread : c.spreads)
            history.addLandmarkDataPoint(landmark(0.5f, 0.5f, spread));
        EXPECT_EQ(history.isLandmarkStable(), c.stable) << c.spreads.size() << " " << c.spreads[0];
    }

    // Three of ten landmarks poor, scale stable: seven stable ones.
    for (const auto& [minStable, valid] : {std::pair{7, 7}, std::pair{8, 0}}) {
        SkeletonStabilizerFilter filter =
            skeleton(nlohmann::json{{"window_size", 3}, {"min_stable_keypoints", minStable}}.dump());
        std::shared_ptr<Object> object;
        // Three frames fill the window of 3. Each gets a fresh object, so the flags checked at the
        // end come from the last update alone.
        for (std::uint64_t t = 1; t <= 3; ++t) {
            object = body(100.0f, 0.9f, 10);
            for (const char* poor : {"p0", "p1", "p2"})
                object->landmarks[poor].spread = 0.05f;
            step(filter, object, frame(t));
        }
        // Seven stable landmarks meet a minimum of 7 and keep their flags. A minimum of 8 clears
        // all ten, not just the three poor ones.
        EXPECT_EQ(validCount(*object), valid) << minStable;
        EXPECT_FALSE(object->landmarks.at("p0").isValid);
    }
}

TEST(ObjectTracker2DSkeletonStabilizer, LimbEstimationNearTheEdge) {
    SkeletonStabilizerFilter filter = skeleton(
        R"({"window_size": 3, "min_stable_keypoints": 0, "limb_estimation": {"wrist": ["shoulder", "elbow"]}})");
    struct Case {
        float elbowY;
        bool valid;
        float wristY;
    };
    // The wrist continues the line from shoulder to elbow by 1.1 times its length: 0.8 + 1.1 * 0.3
    // = 1.13, outside the picture, which is accepted. With the elbow at 0.6 the result would be
    // 0.71, still inside; that is refused and the wrist keeps its 0.3.
    for (const Case& c : {Case{0.8f, true, 1.13f}, Case{0.6f, false, 0.3f}}) {
        Object::Landmark wrist = landmark(0.5f, 0.3f, 0.0f, false);
        EXPECT_EQ(filter.estimateLimb(landmark(0.5f, 0.5f), landmark(0.5f, c.elbowY), wrist), c.valid);
        EXPECT_NEAR(wrist.y, c.wristY, 1e-5f);
    }
    std::shared_ptr<Object> object;
    for (std::uint64_t t = 1; t <= 3; ++t) {
        object = std::make_shared<Object>();
        object->landmarks = {{"shoulder", landmark(0.5f, 0.5f, 0.9f)},
                             {"elbow", landmark(0.5f, 0.8f, 0.9f)},
                             {"wrist", landmark(0.1f, 0.1f, 0.9f, false)}};
        step(filter, object, frame(t));
        // With no stable-count rule the lost wrist is restored past the bottom edge every frame.
        EXPECT_TRUE(object->landmarks.at("wrist").isValid) << t;
    }
    EXPECT_NEAR(object->landmarks.at("wrist").y, 1.13f, 1e-5f);
}

TEST(ObjectTracker2DSkeletonStabilizer, MissingLimbLandmarkEndsTheUpdate) {
    // The "wrist" entry names a "hip" the object lacks; with 9 stable landmarks asked of 3,
    // the stable-count rule would clear every flag, had the update gone on.
    SkeletonStabilizerFilter filter =
        skeleton(R"({"window_size": 3, "min_stable_keypoints": 9, "limb_estimation": {"wrist": ["hip", "elbow"]}})");
    for (std::uint64_t t = 1; t <= 3; ++t) {
        auto object = std::make_shared<Object>();
        object->landmarks = {{"elbow", landmark(0.5f, 0.8f, 0.9f)},
                             {"shoulder", landmark(0.5f, 0.5f, 0.9f)},
                             {"wrist", landmark(0.1f, 0.1f, 0.9f, false)}};
        try {
            step(filter, object, frame(t));
            ADD_FAILURE() << "no error at frame " << t;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "[SkeletonStabilizerFilter/UpdateObject] Missing landmark for wrist estimation");
        }
        EXPECT_TRUE(object->landmarks.at("elbow").isValid) << t;
        EXPECT_TRUE(object->landmarks.at("shoulder").isValid) << t;
    }
    // A valid target still needs its joints.
    SkeletonStabilizerFilter valid =
        skeleton(R"({"window_size": 3, "limb_estimation": {"wrist": ["shoulder", "elbow"]}})");
    auto object = std::make_shared<Object>();
    // The wrist is valid and needs no estimate, yet the missing elbow still ends the update.
    object->landmarks = {{"wrist", landmark(0.5f, 0.5f, 0.9f)}, {"shoulder", landmark(0.5f, 0.2f, 0.9f)}};
    EXPECT_THROW(step(valid, object, frame(1)), std::runtime_error);
}

}  // namespace
