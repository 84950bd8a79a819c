// glTF animation channels become key-framed tracks of animation layers: the key at 0,
// single keys, step and cubic-spline samplers, decoding of outputs, layer names, and the
// refusal of times, rates and outputs that would read or allocate past what they hold.

#include <nlohmann/json.hpp>

#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Infrastructure/glTF/GltfAnimationImport.h"
#include "Src/Infrastructure/glTF/tests/GltfImportTestSupport.h"

using namespace BV::Infrastructure::glTF;
using namespace BV::Infrastructure::glTF::Testing;
using namespace BV::Diorel::Primitives;

namespace {

// Builds a one-channel document for each import and runs the importer on it. The test sets the
// fields that shape the document first, then calls importChannel, then reads the returned layers
// and the extras.
class AnimationImportTest : public ImportFixture {
protected:
    // One channel on node 0 of a one-node document; the animation import of its context.
    AnimationImport::AnimationsDataMap importChannel(const std::vector<float>& times, const std::vector<float>& values,
                                                     int type, const std::string& interpolation,
                                                     const std::string& path, GltfImportSettings settings = {}) {
        // Settings, scene and model are set anew in each call, so an import that threw leaves
        // nothing that the next one depends on.
        context.settings = settings;
        context.scene = scene.get();
        GltfBuilder b;
        // The node refers to mesh 0 only when the test has set morph target names; otherwise it
        // has no mesh, which the weights refusal relies on.
        b.addNode("n", context.morphTargetNames.empty() ? -1 : 0);
        tinygltf::Animation animation;
        tinygltf::AnimationSampler sampler;
        // Stores the times as unsigned bytes, a form the importer has to refuse.
        if (byteTimes) {
            std::vector<uint8_t> bytes(times.begin(), times.end());
            sampler.input = b.addData(bytes, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_SCALAR, 1);
        } else {
            // With VEC2, two times make one element: {0, 1, 2, 3} becomes two.
            sampler.input = b.addFloats(times, timesType, timesType == TINYGLTF_TYPE_SCALAR ? 1 : 2);
        }
        // For vector types the tinygltf constant equals the number of components (VEC3 is 3, VEC4
        // is 4). SCALAR is 65 and needs its own case.
        sampler.output = b.addFloats(values, type, type == TINYGLTF_TYPE_SCALAR ? 1 : static_cast<std::size_t>(type));
        sampler.interpolation = interpolation;
        animation.samplers.push_back(sampler);
        tinygltf::AnimationChannel channel;
        channel.sampler = 0;
        channel.target_node = 0;
        channel.target_path = path;
        animation.channels.push_back(channel);
        b.model.animations.push_back(animation);
        // Assigned once the document is complete; a later change to the builder would not reach
        // the import.
        context.model = b.model;
        // Every import fills a fresh extras document.
        extras = nlohmann::json::object();
        return AnimationImport::importAnimations(context, extras);
    }
    template <typename Track>
    std::vector<float> keyTimes(const std::shared_ptr<AnimationTrack>& track) {
        std::vector<float> out;
        for (const auto& key : std::dynamic_pointer_cast<Track>(track)->getTimeValues())
            out.push_back(key.time);
        return out;
    }

    // The morph target names set here last from one importChannel call to the next, while the
    // helper overwrites settings, scene and model.
    GltfImportContext context;
    nlohmann::json extras = nlohmann::json::object();
    // The sampler input's form: float scalars unless a case asks for another.
    int timesType = TINYGLTF_TYPE_SCALAR;
    // Takes precedence over timesType: when true, the input is scalar bytes whatever that field
    // says.
    bool byteTimes = false;
};

TEST_F(AnimationImportTest, LinearAndStepKeysGetTheKeyAtZeroAndTheirJumps) {
    GltfImportSettings raw;
    // With curve optimisation on, keys may be dropped, and the exact counts below would not hold.
    raw.optimizeCurves = false;
    // Keys at 0.5 s and 1 s get a copy of the first at 0 s.
    auto rotation =
        importChannel({0.5f, 1.0f}, {0, 0, 0, 1, 0, 1, 0, 0}, TINYGLTF_TYPE_VEC4, "LINEAR", "rotation", raw);
    ASSERT_EQ(rotation.at(0).size(), 1u);
    EXPECT_EQ(rotation.at(0)[0].name, "baseLayer");
    auto rotTrack =
        std::dynamic_pointer_cast<QuaternionAnimationTrackKeyFramed>(rotation.at(0)[0].layer->getAnimationRot());
    ASSERT_TRUE(rotTrack);
    // Two input keys and the added one at 0 s.
    ASSERT_EQ(rotTrack->getTimeValues().size(), 3u);
    EXPECT_EQ(rotTrack->getTimeValues()[0].time, 0.0f);
    // glTF stores a quaternion as x, y, z, w, while glm's constructor takes w first. So the stored
    // {0, 0, 0, 1} is quat(1, 0, 0, 0), and {0, 1, 0, 0} is quat(0, 0, 1, 0) below.
    EXPECT_EQ(rotTrack->getTimeValues()[0].value, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(rotTrack->getTimeValues()[2].value, glm::quat(0, 0, 1, 0));

    // A single key holds for a second.
    auto single = importChannel({0.0f}, {1, 2, 3}, TINYGLTF_TYPE_VEC3, "LINEAR", "translation", raw);
    auto pos = std::dynamic_pointer_cast<Vec3AnimationTrackKeyFramed>(single.at(0)[0].layer->getAnimationPos());
    // The lone key at 0 s is repeated at 1 s with the same value, which gives the track a length.
    ASSERT_EQ(pos->getTimeValues().size(), 2u);
    EXPECT_EQ(pos->getTimeValues()[1].time, 1.0f);
    EXPECT_EQ(pos->getTimeValues()[1].value, glm::vec3(1, 2, 3));

    // STEP: (0, a), (1, a), (1, b), (2, b).
    auto step = importChannel({0, 1, 2}, {1, 1, 1, 2, 2, 2, 3, 3, 3}, TINYGLTF_TYPE_VEC3, "STEP", "scale", raw);
    auto scale = std::dynamic_pointer_cast<Vec3AnimationTrackKeyFramed>(step.at(0)[0].layer->getAnimationScale());
    ASSERT_EQ(scale->getTimeValues().size(), 4u);
    // Time and x value of each key. Two keys share 1 s, so the value jumps from 1 to 2 there
    // instead of sloping towards it.
    const std::vector<std::pair<float, float>> expected{{0, 1}, {1, 1}, {1, 2}, {2, 2}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(scale->getTimeValues()[i].time, expected[i].first);
        EXPECT_EQ(scale->getTimeValues()[i].value.x, expected[i].second);
    }
    // The two names differ by one letter and hold different things: "animations" is an empty
    // array, while "animation" has one entry per imported animation. It has one entry after three
    // imports because importChannel resets the document each time.
    EXPECT_EQ(extras["animations"], nlohmann::json::array());
    EXPECT_EQ(extras["animation"].size(), 1u);
}

TEST_F(AnimationImportTest, EachAnimationAppendsItsExtrasAndNoAnimationAppendsNone) {
    // This test calls the importer directly, so it does the part of importChannel's set-up that it
    // needs.
    context.scene = scene.get();
    GltfBuilder b;
    b.addNode("n");
    context.model = b.model;
    EXPECT_TRUE(AnimationImport::importAnimations(context, extras).empty());
    // With nothing to import, "animation" is absent rather than an empty array.
    EXPECT_EQ(extras, nlohmann::json({{"animations", nlohmann::json::array()}}));

    tinygltf::Animation plain;
    tinygltf::Animation tagged;
    tagged.extras_json_string = R"({"loop":true})";
    // The first animation has no extras and still gets an empty object, so an entry's position
    // matches that of its animation.
    context.model.animations = {plain, tagged};
    extras = nlohmann::json::object();
    AnimationImport::importAnimations(context, extras);
    EXPECT_EQ(extras["animations"], nlohmann::json::array());
    EXPECT_EQ(extras["animation"], nlohmann::json::parse(R"([{}, {"loop":true}])"));
}

TEST_F(AnimationImportTest, CubicSplinesAreSampledAtTheFrameRate) {
    GltfImportSettings raw;
    raw.optimizeCurves = false;
    // Tangents 0: a smooth step from 0 to 1 between 0 s and 1 s.
    const std::vector<float> spline{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    // Each key holds in-tangent, value and out-tangent, three floats each; the single 1 is the y
    // of the second key's value. One second sampled at the frame rate gives as many keys as the
    // rate.
    for (const auto& [rate, count] : {std::pair{30.0, 30u}, std::pair{60.0, 60u}}) {
        GltfImportSettings settings = raw;
        settings.framerate = rate;
        BV::Testing::LogCapture log;
        auto result = importChannel({0, 1}, spline, TINYGLTF_TYPE_VEC3, "CUBICSPLINE", "translation", settings);
        // The 35 only separates the two rates of this test: 60 must warn once and 30 not at all.
        // It does not state where the importer's own limit lies.
        EXPECT_EQ(log.count("Framerate seems to be too high"), rate > 35 ? 1u : 0u);
        auto pos = std::dynamic_pointer_cast<Vec3AnimationTrackKeyFramed>(result.at(0)[0].layer->getAnimationPos());
        ASSERT_EQ(pos->getTimeValues().size(), count) << rate;
        // Key count / 2 lies at 0.5 s for both rates. With flat tangents the curve is 3t² - 2t³,
        // which is 0.75 - 0.25 = 0.5 there.
        const auto& half = pos->getTimeValues()[count / 2];
        EXPECT_NEAR(half.value.y, 0.5f, 1e-4f);
        // Samples lie at k / rate, so the last is at 29/30 s or 59/60 s and the end time itself
        // gets no key.
        EXPECT_LT(pos->getTimeValues().back().time, 1.0f);
    }
    // Optimised, the same curve keeps its ends and fewer keys.
    auto thinned = importChannel({0, 1}, spline, TINYGLTF_TYPE_VEC3, "CUBICSPLINE", "translation");
    auto pos = std::dynamic_pointer_cast<Vec3AnimationTrackKeyFramed>(thinned.at(0)[0].layer->getAnimationPos());
    // 30 is the number of keys the same curve has without optimisation, so at least one must have
    // gone.
    EXPECT_LT(pos->getTimeValues().size(), 30u);
    EXPECT_EQ(pos->getTimeValues().front().time, 0.0f);
}

TEST_F(AnimationImportTest, CubicSplinesFollowTheOutTangentOfTheKeyAndTheInTangentOfTheNext) {
    GltfImportSettings raw;
    raw.optimizeCurves = false;
    raw.framerate = 30;
    // Keys at 0 s and 2 s; the first key's in-tangent and the last one's out-tangent play no part.
    const std::vector<float> spline{100, 100, 100, 0, 0, 0, 1,   2,   3,  // in, value, out of key 0
                                    4,   5,   6,   1, 1, 1, 200, 200, 200};
    // The 100s and 200s sit in the two tangents that must not count. Reading the wrong third of a
    // key would throw the results far off the expected values.
    auto result = importChannel({0, 2}, spline, TINYGLTF_TYPE_VEC3, "CUBICSPLINE", "translation", raw);
    auto pos = std::dynamic_pointer_cast<Vec3AnimationTrackKeyFramed>(result.at(0)[0].layer->getAnimationPos());
    ASSERT_TRUE(pos);
    // The span is 2 s at 30 samples per second.
    ASSERT_EQ(pos->getTimeValues().size(), 60u);
    // Hermite values at a quarter (0.5 s) and three quarters (1.5 s) of the span, tangents
    // scaled by its 2 s.
    struct Expected {
        std::size_t key;
        glm::vec3 value;
    };
    // Key 15 is 0.5 s, a quarter of the span. There x is 0.15625 * 1 for the second value, plus 2
    // * 0.140625 * 1 for the out-tangent, minus 2 * 0.046875 * 4 for the in-tangent: 0.15625 +
    // 0.28125 - 0.375 = 0.0625. Without the factor 2 for the span the result would differ.
    for (const Expected& e : {Expected{15, {0.0625f, 0.25f, 0.4375f}}, Expected{45, {-0.1875f, -0.375f, -0.5625f}}}) {
        const auto& key = pos->getTimeValues()[e.key];
        EXPECT_NEAR(key.time, static_cast<float>(e.key) / 30, 1e-4f);
        EXPECT_NEAR(key.value.x, e.value.x, 1e-3f) << e.key;
        EXPECT_NEAR(key.value.y, e.value.y, 1e-3f) << e.key;
        EXPECT_NEAR(key.value.z, e.value.z, 1e-3f) << e.key;
    }
}

TEST_F(AnimationImportTest, OutputsDecodeNormalisedAndUnsupportedOnesWarn) {
    GltfBuilder b;
    // Signed bytes are divided by 127, so -128 would give about -1.008 and has to be clamped to
    // -1.
    const int bytes = b.addData(std::vector<int8_t>{-128, 127, 0}, 5120, TINYGLTF_TYPE_SCALAR, 1);
    // The largest unsigned short stands for exactly 1.
    const int shorts = b.addData(std::vector<uint16_t>{65535, 0, 0}, 5123, TINYGLTF_TYPE_SCALAR, 1);
    const int vec2 = b.addFloats({1, 2}, TINYGLTF_TYPE_VEC2, 2);
    auto decoded = AnimationImport::getFloatOutputSamplerValues(b.model, b.model.accessors[bytes]);
    EXPECT_EQ(decoded, (AnimationImport::SamplerOutputValues{{-1.0f}, {1.0f}, {0.0f}}));
    decoded = AnimationImport::getFloatOutputSamplerValues(b.model, b.model.accessors[shorts]);
    EXPECT_EQ(decoded[0], std::vector<float>{1.0f});
    BV::Testing::LogCapture log;
    // An unsupported type is no exception: the result is empty and one warning is logged. The
    // keyless channels tested further down rely on this.
    EXPECT_TRUE(AnimationImport::getFloatOutputSamplerValues(b.model, b.model.accessors[vec2]).empty());
    EXPECT_EQ(log.count("Unsupported keyframe output type"), 1u);
}

TEST_F(AnimationImportTest, RefusesTimesRatesAndOutputsThatDoNotHold) {
    // An empty rate leaves the frame rate unset in the settings, so only the first two cases test
    // the rate itself.
    struct Case {
        const char* name;
        std::vector<float> times;
        std::vector<float> values;
        int type;
        std::string interpolation;
        std::string path;
        std::optional<double> rate;
        std::string error;
    };
    // Each case is meant to break one rule, and the exact message shows which check refused it. In
    // the type column 3 is VEC3 and 65 is SCALAR: "short rotation" offers three components where a
    // quaternion needs four, and "more inputs" has three times for two outputs.
    const std::vector<Case> cases{
        {"rate 0", {0, 1}, {0, 0, 0, 1, 1, 1}, 3, "LINEAR", "translation", 0.0, "Framerate cannot be 0"},
        {"negative rate", {0, 1}, {0, 0, 0, 1, 1, 1}, 3, "LINEAR", "translation", -5.0, "Framerate must be positive"},
        {"times going back",
         {1, 0},
         {0, 0, 0, 1, 1, 1},
         3,
         "LINEAR",
         "translation",
         {},
         "Sampler input times must be finite, non-negative and increasing"},
        // A key at 1e9 s would be sampled into billions of keys.
        {"huge spline",
         {0, 1e9f},
         std::vector<float>(18, 0.0f),
         3,
         "CUBICSPLINE",
         "translation",
         {},
         "Animation channel has too many samples"},
        {"short rotation",
         {0, 1},
         {0, 0, 0, 1, 1, 1},
         3,
         "LINEAR",
         "rotation",
         {},
         "Animation output of rotation has fewer than 4 components"},
        {"more inputs",
         {0, 1, 2},
         {0, 0, 0, 1, 1, 1},
         3,
         "LINEAR",
         "translation",
         {},
         "Sampler input values count must be less than or equal to sampler output values count."},
        {"weights without mesh",
         {0, 1},
         {0, 1},
         65,
         "LINEAR",
         "weights",
         {},
         "Weights animation of a node without mesh"},
        {"bad interpolation",
         {0, 1},
         {0, 0, 0, 1, 1, 1},
         3,
         "SMOOTH",
         "translation",
         {},
         "SMOOTH - undefined animation sampler interpolation type."},
        {"bad path", {0, 1}, {0, 0, 0, 1, 1, 1}, 3, "LINEAR", "colour", {}, "colour - undefined animation path."},
    };
    for (const Case& c : cases) {
        GltfImportSettings settings;
        settings.framerate = c.rate;
        // The morph target names stay empty throughout, so the node has no mesh, as "weights
        // without mesh" needs.
        EXPECT_EQ(failureOf([&] { importChannel(c.times, c.values, c.type, c.interpolation, c.path, settings); }),
                  c.error)
            << c.name;
    }
}

TEST_F(AnimationImportTest, ChannelsWithoutKeysStillNeedAKnownPath) {
    GltfImportSettings noWeights;
    // With this switched off, "weights" is refused with the same message as a path that does not
    // exist.
    noWeights.importBlendShapeAnimations = false;
    struct Case {
        const char* name;
        std::string path;
        GltfImportSettings settings;
        std::string error;
    };
    // VEC2 outputs decode to nothing, so these channels carry no keys.
    const std::vector<Case> cases{
        {"unknown path", "colour", {}, "colour - undefined animation path."},
        {"weights switched off", "weights", noWeights, "weights - undefined animation path."},
        {"known path", "translation", {}, "no failure"},
        {"weights", "weights", {}, "no failure"},
    };
    // Gives the node its mesh, so the weights cases get past the check for a node without one.
    context.morphTargetNames = {{"a", "b"}};
    for (const Case& c : cases) {
        // Declared outside the call, so it can be checked after a refusal too, when the assignment
        // never happens and it stays empty.
        AnimationImport::AnimationsDataMap result;
        EXPECT_EQ(failureOf([&] {
                      result = importChannel({0, 1}, {0, 0, 1, 1}, TINYGLTF_TYPE_VEC2, "LINEAR", c.path, c.settings);
                  }),
                  c.error)
            << c.name;
        EXPECT_TRUE(result.empty()) << c.name;
    }
}

TEST_F(AnimationImportTest, CubicSplinesSampleTheFirstThirdsOfUnevenKeys) {
    GltfImportSettings raw;
    raw.optimizeCurves = false;
    context.morphTargetNames = {{"a", "b"}};
    // m scalar elements per key; with n = m / 3 key k holds in-tangents at k·m, values at k·m + n
    // and out-tangents at k·m + 2n, and the elements past 3n are never read.
    for (const std::size_t m : {4u, 5u, 7u}) {
        // Integer division: 4 and 5 elements per key give one target, and 7 gives two.
        const std::size_t n = m / 3;
        // The 9s left after the loop mark the elements past 3n, such as index 3 of each key when m
        // is 4. One of them read as a value or tangent would shift the curve.
        std::vector<float> values(2 * m, 9.0f);
        for (std::size_t j = 0; j < n; ++j) {
            values[j] = values[2 * n + j] = 0.0f;
            values[m + j] = values[m + 2 * n + j] = 0.0f;
            values[n + j] = 0.0f;
            // Each target rises to its own height, 1 for the first and 2 for the second, so
            // mixed-up targets would be noticed.
            values[m + n + j] = 1.0f + static_cast<float>(j);
        }
        auto result = importChannel({0, 1}, values, TINYGLTF_TYPE_SCALAR, "CUBICSPLINE", "weights", raw);
        const auto& layer = *result.at(0)[0].layer;
        for (std::size_t j = 0; j < n; ++j) {
            // Tracks are looked up by morph target name. With n = 1 only "a" is checked, and "b"
            // comes in when m is 7.
            auto track = std::dynamic_pointer_cast<FloatAnimationTrackKeyFramed>(
                layer.getBlendShapeAnimation(context.morphTargetNames[0][j]));
            ASSERT_TRUE(track) << m << " " << j;
            const auto& keys = track->getTimeValues();
            ASSERT_EQ(keys.size(), 30u) << m;
            EXPECT_EQ(keys.front().value, 0.0f) << m;
            // Key 15 of 30 is the middle of the second, where a curve with flat tangents has half
            // its final height: 0.5 for the first target, 1 for the second.
            EXPECT_NEAR(keys[15].value, 0.5f * (1.0f + static_cast<float>(j)), 1e-4f) << m << " " << j;
        }
    }
}

TEST_F(AnimationImportTest, TimesMustBeScalarFloats) {
    // Each pass breaks one half of the rule: scalars that are bytes, then floats that are VEC2.
    for (const bool bytes : {true, false}) {
        byteTimes = bytes;
        timesType = bytes ? TINYGLTF_TYPE_SCALAR : TINYGLTF_TYPE_VEC2;
        // The byte pass has four times for two outputs, so its message also shows that the input's
        // form is checked before the counts are compared.
        EXPECT_EQ(failureOf([&] {
                      importChannel({0, 1, 2, 3}, {0, 0, 0, 1, 1, 1}, 3, "LINEAR", "translation");
                  }),
                  "Sampler input must be scalar floats")
            << bytes;
    }
}

}  // namespace
