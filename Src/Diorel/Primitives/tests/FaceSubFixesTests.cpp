/*
 * Exercises two corrections that change render passes according to how far the mouth is open,
 * measured from face landmarks relative to the height of the face. The teeth correction puts an
 * opacity into the fourth component of `mainColor`, and the lip correction binds a closed or an
 * open mask to the passes that have a mask slot. Most tests build an artificial face with a chosen
 * opening, apply a correction and read the passes back. The rest send the settings through scene
 * bytes, where a mask is stored as a reference that is settled only after reading.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "Src/Diorel/Primitives/FaceSubFixes.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives::FaceSubFixes;
using Primitives::Pass;
using Primitives::Texture;

namespace {

// A face 100 pixels wide and high in a 640×480 picture whose lip points lie `opening`
// face heights apart.
BV::Landmarks faceWithMouthOpening(float opening) {
    BV::Landmarks face;
    face.size = {640, 480};
    // With 93 entries the highest usable index is 92, a limit that later tests rely on.
    face.points.assign(93, glm::vec2(300, 200));
    face.points[0] = {250, 200};
    face.points[16] = {350, 200};
    face.points[8] = {300, 300};
    face.points[71] = {300, 200};
    face.points[63] = {300, 250};
    // For an opening of 0.25 this point lies at y = 275, 25 pixels below point 63, and 25 / 100
    // gives 0.25 back.
    face.points[67] = {300, 250 + 100 * opening};
    return face;
}

// The slot exists from the start but holds no texture, so a null result later means that nothing
// was bound, while the pass still counts as one that takes a mask.
std::shared_ptr<Pass> maskedPass(Scene* scene) {
    auto pass = std::make_shared<Pass>(scene, "shaders/face.glsl", false);
    pass->setTexture(FaceSubLipsFix::kMaskTexture, nullptr, Primitives::DataType::Texture2D);
    return pass;
}

// Expects the slot to be present, so it suits passes from `maskedPass`; a pass without the slot
// has to be checked with `hasTexture` instead.
std::shared_ptr<Texture> boundMask(const Pass& pass) {
    return pass.getTextures().at(FaceSubLipsFix::kMaskTexture)->texture;
}

const BV::PooledString MAIN_COLOR("mainColor");

}  // namespace

// The opacity is 0 up to an opening of 0.12, 1 from 0.19 on, and the configured alpha scales the
// result. Nothing here enables the correction, so `apply` acts whatever its enabled flag says.
TEST(FaceSubFixes, TeethAlphaFollowsTheOpening) {
    struct Case {
        float opening;
        float alpha;
        float expected;
    };
    // The middle of the ramp is (0.12 + 0.19) / 2 = 0.155, which yields 0.5 at full alpha and 0.5
    // * 0.5 = 0.25 at half alpha.
    const std::vector<Case> cases{{0.10f, 1.0f, 0.0f}, {0.155f, 1.0f, 0.5f},  {0.25f, 1.0f, 1.0f}, {0.12f, 1.0f, 0.0f},
                                  {0.19f, 1.0f, 1.0f}, {0.155f, 0.5f, 0.25f}, {0.25f, 0.5f, 0.5f}, {0.25f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "opening " << c.opening << " alpha " << c.alpha);
        FaceSubTeethFix fix;
        fix.setAlpha(c.alpha);
        EXPECT_NEAR(fix.evaluateTeethFixAlpha(faceWithMouthOpening(c.opening)), c.expected, 1e-3f);

        auto pass = std::make_shared<Pass>(nullptr, "shaders/face.glsl", false);
        pass->setVec4Parameter(MAIN_COLOR, glm::vec4(0.2f, 0.4f, 0.6f, 0.9f));
        // This pass has no `mainColor` and comes first in the list, so the correction has to step
        // over it and still reach the coloured one.
        auto plain = std::make_shared<Pass>(nullptr, "shaders/face.glsl", false);
        fix.apply(faceWithMouthOpening(c.opening), {plain, pass});
        const auto color = pass->getParameters().at(MAIN_COLOR)->getValue<glm::vec4>();
        EXPECT_EQ(glm::vec3(color), glm::vec3(0.2f, 0.4f, 0.6f));
        // The old 0.9 is replaced, not multiplied: a wide open mouth at alpha 1 ends at 1.0.
        EXPECT_NEAR(color.w, c.expected, 1e-3f);
    }
}

// Passes are handled in list order, and a `mainColor` that is not a four-component vector ends the
// run with an exception. There is no rollback, so a caller that catches the failure is left with
// some passes changed.
TEST(FaceSubFixes, TeethStopAtAColourOfAnotherKind) {
    FaceSubTeethFix fix;
    auto first = std::make_shared<Pass>(nullptr, "shaders/face.glsl", false);
    first->setVec4Parameter(MAIN_COLOR, glm::vec4(1.0f));
    auto wrong = std::make_shared<Pass>(nullptr, "shaders/face.glsl", false);
    wrong->setFloatParameter(MAIN_COLOR, 1.0f);
    auto last = std::make_shared<Pass>(nullptr, "shaders/face.glsl", false);
    last->setVec4Parameter(MAIN_COLOR, glm::vec4(1.0f));
    // An opening of 0.10 is below the ramp, so the opacity written is 0 whatever alpha the
    // correction starts with; that differs clearly from the initial 1.0.
    EXPECT_EQ(Testing::failureOf([&] {
                  fix.apply(faceWithMouthOpening(0.10f), {first, wrong, last});
              }),
              "invalid value type");
    EXPECT_EQ(first->getParameters().at(MAIN_COLOR)->getValue<glm::vec4>().w, 0.0f) << "passes before it changed";
    EXPECT_EQ(last->getParameters().at(MAIN_COLOR)->getValue<glm::vec4>().w, 1.0f) << "passes after it did not";
}

TEST(FaceSubFixes, LipMasksSwapAtTheThreshold) {
    auto scene = Testing::makeScene();
    auto closed = std::make_shared<Texture>(scene.get(), BV::uid());
    auto openA = std::make_shared<Texture>(scene.get(), BV::uid());
    auto openB = std::make_shared<Texture>(scene.get(), BV::uid());
    auto a = maskedPass(scene.get());
    auto plain = std::make_shared<Pass>(scene.get(), "shaders/face.glsl", false);
    auto b = maskedPass(scene.get());
    // The pass without a slot sits between the two masked ones to show that it uses up no open
    // mask: `openB` must go to `b`, the second masked pass, although that is third in the list.
    const std::vector<std::shared_ptr<Pass>> passes{a, plain, b};

    FaceSubLipsFix fix;
    fix.setMaskOnMouthClosed(closed);
    fix.setMasksOnMouthOpened({openA, openB});
    // The lower lip lands at y = 263.5, which a float holds exactly, so rounding does not push the
    // measured opening below the threshold.
    fix.apply(faceWithMouthOpening(0.135f), passes);
    EXPECT_EQ(boundMask(*a), openA) << "an opening equal to the threshold counts as open";
    EXPECT_EQ(boundMask(*b), openB);
    EXPECT_FALSE(plain->hasTexture(FaceSubLipsFix::kMaskTexture));
    fix.apply(faceWithMouthOpening(0.05f), passes);
    EXPECT_EQ(boundMask(*a), closed);
    EXPECT_EQ(boundMask(*b), closed);

    // One open mask for two masked passes, or no closed mask: nothing changes.
    fix.setMasksOnMouthOpened({openA});
    // The closed masks bound above are still in place, so an unchanged `closed` on a wide open
    // mouth shows that the call did nothing at all, not even for the first pass.
    fix.apply(faceWithMouthOpening(0.3f), passes);
    EXPECT_EQ(boundMask(*a), closed);
    fix.setMasksOnMouthOpened({openA, openB});
    fix.setMaskOnMouthClosed(nullptr);
    fix.apply(faceWithMouthOpening(0.3f), passes);
    EXPECT_EQ(boundMask(*a), closed);
}

// A mouth that can't be measured is not treated as a closed one: both corrections leave the passes
// as they were.
TEST(FaceSubFixes, UnmeasurableMouthsLeaveThePassesAlone) {
    auto scene = Testing::makeScene();
    auto closed = std::make_shared<Texture>(scene.get(), BV::uid());
    auto open = std::make_shared<Texture>(scene.get(), BV::uid());
    auto masked = maskedPass(scene.get());
    auto colored = std::make_shared<Pass>(scene.get(), "shaders/face.glsl", false);
    colored->setVec4Parameter(MAIN_COLOR, glm::vec4(0.5f));

    BV::Landmarks tooFew = faceWithMouthOpening(0.3f);
    tooFew.points.resize(64);  // no point 67
    // The list has 93 points, so index 93 is one past the end, and the measurement comes back
    // empty instead of reading there.
    EXPECT_FALSE(mouthOpening(faceWithMouthOpening(0.3f), 63, 93)) << "an index past the landmarks";
    BV::Landmarks noSize = faceWithMouthOpening(0.3f);
    noSize.size = {0, 0};
    for (const auto& face : {tooFew, noSize}) {
        FaceSubLipsFix lips;
        lips.setMaskOnMouthClosed(closed);
        lips.setMasksOnMouthOpened({open});
        lips.apply(face, {masked});
        EXPECT_EQ(boundMask(*masked), nullptr);
        FaceSubTeethFix teeth;
        teeth.apply(face, {colored});
        // `apply` keeps the 0.5 even though `evaluateTeethFixAlpha` reports 0 for the same face,
        // so that 0 must not be written to the pass when there is no measurement.
        EXPECT_EQ(colored->getParameters().at(MAIN_COLOR)->getValue<glm::vec4>().w, 0.5f);
        EXPECT_EQ(teeth.evaluateTeethFixAlpha(face), 0.0f);
    }
}

TEST(FaceSubFixes, SceneFormsRoundTrip) {
    auto scene = Testing::makeScene();
    auto closed = std::make_shared<Texture>(scene.get(), BV::uid());
    auto notATexture = std::make_shared<Primitives::Prefab>(scene.get());
    // Stores the texture itself in an `assets` block ahead of the corrections, which refer to it.
    // With a null argument the texture is still stored, but the lip settings point to no mask.
    auto write = [&](const std::shared_ptr<Texture>& mask) {
        return Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
            w.begin("assets");
            w.begin();
            closed->write(&w);
            w.end();
            w.end();
            FaceSubLipsFix lips;
            lips.setEnabled(true);
            lips.setMaskOnMouthClosed(mask);
            lips.write(&w);
            FaceSubTeethFix teeth;
            teeth.setAlpha(0.25f);
            teeth.write(&w);
        });
    };
    {
        auto bytes = write(closed);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("assets");
        reader.begin(0);
        auto stored = reader.deserializeSerializable(nullptr);
        reader.end();
        reader.end();
        FaceSubLipsFix lips;
        lips.read(&reader);
        FaceSubTeethFix teeth;
        teeth.read(&reader);
        // The closed mask is checked only after this call, which connects the references read so
        // far with their objects.
        reader.resolveReferences();
        EXPECT_TRUE(lips.isEnabled());
        // The expected object is the one this reader built, not `closed`, which was merely the
        // source of the bytes.
        EXPECT_EQ(lips.getMaskOnMouthClosed(), stored);
        EXPECT_FALSE(teeth.isEnabled());
        EXPECT_EQ(teeth.getAlpha(), 0.25f);
    }
    {
        auto bytes = write(nullptr);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        FaceSubLipsFix lips;
        lips.read(&reader);
        reader.resolveReferences();
        EXPECT_EQ(lips.getMaskOnMouthClosed(), nullptr) << "an empty reference reads back empty";
        // One open mask for one masked pass is a matching count, so the absent closed mask is the
        // only thing that keeps `apply` from binding.
        lips.setMasksOnMouthOpened({closed});
        auto pass = maskedPass(scene.get());
        lips.apply(faceWithMouthOpening(0.3f), {pass});
        EXPECT_EQ(boundMask(*pass), nullptr) << "without a closed mask nothing is bound";
    }
    // A reference to something that is no texture gives no mask.
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("assets");
        w.begin();
        notATexture->write(&w);
        w.end();
        w.end();
        w.begin("lips");
        w.writeBool("shouldApply", true);
        w.begin("masks");
        // The reference is labelled as a texture while its target is a prefab, so the mismatch
        // shows up only when the target object is looked at.
        w.writeReferenceGeneric("mouthClosedTexture",
                                std::static_pointer_cast<Serialization::SerializableWithUID>(notATexture),
                                "Asset.Texture");
        w.end();
        w.end();
    });
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    reader.begin("assets");
    reader.begin(0);
    auto stored = reader.deserializeSerializable(nullptr);
    reader.end();
    reader.end();
    // Without a stored object the mask would be null simply because the target is absent, and the
    // check at the end would prove nothing about its type.
    ASSERT_TRUE(stored);
    FaceSubLipsFix lips;
    // Set beforehand so that the final null also shows that reading drops an earlier mask.
    lips.setMaskOnMouthClosed(closed);
    lips.read(&reader);
    reader.resolveReferences();
    EXPECT_EQ(lips.getMaskOnMouthClosed(), nullptr);
}

// Indices are checked while reading, before any face is known, against the range 0 to 92.
TEST(FaceSubFixes, LipLandmarksPastTheLargestSetAreRefused) {
    struct Case {
        int32_t upper;
        int32_t lower;
        const char* message;
    };
    // The accepted case uses both ends of the range. Each refused case pairs one bad index with a
    // good one, so the upper and the lower index are both shown to be checked; "no failure" is
    // what `failureOf` returns when nothing is thrown.
    for (const Case& c : {Case{0, 92, "no failure"}, Case{93, 67, "Lip landmark index is out of range"},
                          Case{63, -1, "Lip landmark index is out of range"}}) {
        SCOPED_TRACE(testing::Message() << c.upper << " " << c.lower);
        auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
            w.begin("lips");
            w.writeInt32("upperLipLandmarksPointId", c.upper);
            w.writeInt32("lowerLipLandmarksPointId", c.lower);
            w.writeBool("shouldApply", true);
            w.begin("masks");
            w.end();
            w.end();
        });
        Serialization::BinaryDeserializer reader(bytes, nullptr);
        FaceSubLipsFix lips;
        EXPECT_EQ(Testing::failureOf([&] { lips.read(&reader); }), c.message);
    }
}
