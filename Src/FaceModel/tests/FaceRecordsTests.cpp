/*
 * Checks how poses and expression states are stored in tracking records and restored, together
 * with the expression name lookups and the test for a change of emotion. Testing::recordBytesOf
 * turns writer calls into bytes, and Testing::readRecordsFrom passes a reader over those bytes to
 * a callback, so a case can look at the raw fields as well as at the object read back. Other cases
 * build blocks by hand that differ from the writer's own. A read that is refused has to throw and
 * leave its target as it was.
 */
#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/TrackingRecordContexts.h"
#include "Src/FaceModel/Expressions/BVFaceExpressions.h"
#include "Src/FaceModel/FaceData.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include "Src/FaceModel/tests/RecordBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace BV {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;
using Tracking::Serialization::RecordReader;
using Tracking::Serialization::RecordWriter;

// Rotation of `angle` about the unit axis, times `scale`, then translated.
SimilarityTransform3D<float> pose(float scale, float angle, std::array<float, 3> axis, std::array<float, 3> t) {
    // The unit quaternion is multiplied by sqrt(scale), so its squared length equals the scale and
    // the matrix comes out as rotation times scale. For scale 2 and 90 degrees about z, z and w
    // are both 1.414 * 0.707 = 1.
    const float s = std::sin(angle / 2), w = std::cos(angle / 2);
    const float q = std::sqrt(scale);
    SimilarityTransform3D<float> out = quaternionToMatrix({q * s * axis[0], q * s * axis[1], q * s * axis[2], q * w});
    // The first three columns hold the scaled rotation; the translation goes into column 3.
    out.at(0, 3) = t[0];
    out.at(1, 3) = t[1];
    out.at(2, 3) = t[2];
    return out;
}

struct TransformCase {
    const char* name;
    SimilarityTransform3D<float> transform;
    // All zeros marks a case without expected components; its length and its round trip are still
    // checked.
    std::array<float, 4> quaternion;  // x, y, z, w as written
};

TEST(TransformRecord, WritesTheScaledQuaternionAndReadsBackTheSamePose) {
    // The sine and cosine of 45 degrees, which is half of the 90-degree turn.
    const float r = std::sqrt(0.5f);
    const TransformCase cases[] = {
        {"identity", SimilarityTransform3D<float>{}, {0, 0, 0, 1}},
        {"scale 2, 90 degrees about z",
         pose(2, static_cast<float>(M_PI) / 2, {0, 0, 1}, {1, -2, 30}),
         {0, 0, std::sqrt(2.0f) * r, std::sqrt(2.0f) * r}},
        // Trace -1: the diagonal branch.
        {"180 degrees about x", pose(1, static_cast<float>(M_PI), {1, 0, 0}, {0, 0, -5}), {1, 0, 0, 0}},
        {"180 degrees about y, scale 3",
         pose(3, static_cast<float>(M_PI), {0, 1, 0}, {4, 5, 6}),
         {0, std::sqrt(3.0f), 0, 0}},
        {"180 degrees about z", pose(1, static_cast<float>(M_PI), {0, 0, 1}, {0, 0, 0}), {0, 0, 1, 0}},
        {"oblique, scale 0.5", pose(0.5f, 2.0f, {0.48f, 0.6f, 0.64f}, {0.1f, 0.2f, 0.3f}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes =
            Testing::recordBytesOf([&](RecordWriter& w) { FaceData::writeTransform(&w, "pose", c.transform); });
        // The bytes are read twice: field by field, to see what was stored, and then through
        // readTransform, to see what it makes of them.
        glm::quat written{};
        glm::vec3 translation{};
        SimilarityTransform3D<float> back;
        // None of the poses contains -7, so an entry that readTransform fails to set shows up in
        // the comparison below.
        back.m.fill(-7);
        Testing::readRecordsFrom(bytes, [&](RecordReader& r) {
            r.begin("pose");
            written = r.readQuaternion("scaleRotation");
            translation = r.readVec3f("translation");
            r.end();
        });
        Testing::readRecordsFrom(bytes, [&](RecordReader& r) { FaceData::readTransform(&r, "pose", back); });
        // A row of rotation times scale has the scale as its length, which must match the squared
        // length of the stored quaternion.
        const float scale = std::hypot(c.transform.at(0, 0), c.transform.at(0, 1), c.transform.at(0, 2));
        EXPECT_NEAR(written.x * written.x + written.y * written.y + written.z * written.z + written.w * written.w,
                    scale, 1e-5f);
        if (c.quaternion != std::array<float, 4>{}) {
            // q and -q encode the same pose.
            const float sign = (written.x * c.quaternion[0] + written.y * c.quaternion[1] +
                                written.z * c.quaternion[2] + written.w * c.quaternion[3]) < 0
                                   ? -1.0f
                                   : 1.0f;
            EXPECT_NEAR(sign * written.x, c.quaternion[0], 1e-5f);
            EXPECT_NEAR(sign * written.y, c.quaternion[1], 1e-5f);
            EXPECT_NEAR(sign * written.z, c.quaternion[2], 1e-5f);
            EXPECT_NEAR(sign * written.w, c.quaternion[3], 1e-5f);
        }
        // The translation is stored as plain floats and compared exactly; the matrix entries pass
        // through the quaternion and agree within rounding.
        EXPECT_EQ(translation, glm::vec3(c.transform.at(0, 3), c.transform.at(1, 3), c.transform.at(2, 3)));
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_NEAR(back.m[i], c.transform.m[i], 1e-5f) << "entry " << i;
    }
}

TEST(TransformRecord, ReadingAMissingGroupThrowsAndLeavesTheTransform) {
    // The record is valid but holds just another key, so the group "pose" cannot be found.
    auto bytes = Testing::recordBytesOf([](RecordWriter& w) { w.writeInt32("other", 1); });
    SimilarityTransform3D<float> kept = pose(2, 1, {0, 1, 0}, {1, 2, 3});
    // Compared exactly afterwards, so a transform overwritten in part before the exception would
    // be noticed.
    const auto before = kept;
    Testing::readRecordsFrom(bytes,
                             [&](RecordReader& r) { EXPECT_ANY_THROW(FaceData::readTransform(&r, "pose", kept)); });
    EXPECT_EQ(kept, before);
}

TEST(ExpressionNames, LookupsAndTheirFailures) {
    EXPECT_EQ(Expression::stringToExpressionType("Kiss"), ExpressionType::Kiss);
    EXPECT_EQ(Expression::stringToExpressionType("SurprisedEmotion"), ExpressionType::SurprisedEmotion);
    EXPECT_EQ(Expression::expressionTypeToString(16), "SurprisedEmotion");
    EXPECT_EQ(Expression::expressionTypeToString(0), "MouthOpen");
    // With the second argument the result is a trigger name: the first letter is lowered and
    // "Activated" or "Deactivated" is appended, so "MouthOpen" becomes "mouthOpenActivated".
    EXPECT_EQ(Expression::expressionTypeToString(0, true), "mouthOpenActivated");
    EXPECT_EQ(Expression::expressionTypeToString(0, false), "mouthOpenDeactivated");
    EXPECT_EQ(Expression::expressionTypeToString(7, true), "eyesCloseActivated");
    // Names and numbers must be inverse to each other for every type; a repeated or misplaced name
    // would come back as another number.
    for (std::int32_t type = 0; type < ExpressionConstants::EXPRESSION_TYPE_COUNT; ++type)
        EXPECT_EQ(
            static_cast<std::int32_t>(Expression::stringToExpressionType(Expression::expressionTypeToString(type))),
            type);

    struct Failure {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    const Failure failures[] = {
        {"names are case-sensitive", [] { Expression::stringToExpressionType("kiss"); },
         "Trying to get wrong expression type"},
        {"type 17", [] { Expression::expressionTypeToString(17); }, "Trying to get string for wrong expression type!"},
        {"type -1", [] { Expression::expressionTypeToString(-1); }, "Trying to get string for wrong expression type!"},
    };
    // The exceptions are caught by hand because the message is checked as well as the type.
    // ADD_FAILURE does not return, so the remaining cases still run.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        try {
            f.call();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
    // The two-argument form reports a bad type as std::out_of_range, unlike the one-argument form
    // above.
    EXPECT_THROW(Expression::expressionTypeToString(17, true), std::out_of_range);
}

TEST(FaceExpressions, FreshRecordsTriggerSetAndEmotionEdges) {
    FaceExpressions face;
    ASSERT_EQ(face.expressions.size(), 17u);
    for (std::int32_t i = 0; i < 17; ++i)
        EXPECT_EQ(face.expressions[static_cast<std::size_t>(i)], (Expression{i, 1, false, 0.0f}));
    EXPECT_TRUE(face.triggers.empty());
    // A default entry carries type 17, one past the last valid type, so it stands for none of the
    // 17.
    EXPECT_EQ(Expression{}, (Expression{17, 1, false, 0.0f}));

    const auto& names = FaceExpressions::getTriggers();
    EXPECT_EQ(names.size(), 39u);
    // These names start with a capital, whereas expressionTypeToString(0, true) gives
    // "mouthOpenActivated", which is not in the set.
    EXPECT_TRUE(names.count("MouthOpenActivated"));
    EXPECT_TRUE(names.count("SurprisedEmotionDeactivated"));
    EXPECT_TRUE(names.count("browsWereJustReturnedToNormal"));
    EXPECT_FALSE(names.count("mouthOpenActivated"));

    // A change is reported only while the entry is active and in its first frame. The fresh entry
    // 15 has framesInState 1 but is inactive; once active it counts, and with framesInState 2 it
    // is no longer a change.
    EXPECT_FALSE(face.emotionChangedTo(EmotionType::Happy));
    face.expressions[15] = {15, 1, true, 0.0f};
    EXPECT_TRUE(face.emotionChangedTo(EmotionType::Happy));
    EXPECT_FALSE(face.emotionChangedTo(EmotionType::Neutral));
    face.expressions[15].framesInState = 2;
    EXPECT_FALSE(face.emotionChangedTo(EmotionType::Happy));
    // Any does not name a single emotion that could be looked up, so it throws instead of
    // answering false.
    EXPECT_THROW((void)face.emotionChangedTo(EmotionType::Any), std::out_of_range);
}

TEST(FaceExpressions, SerializedBlockRoundTripsAndBadBlocksAreHandled) {
    FaceExpressions face;
    // The entries all differ, so a swapped or shifted one would be noticed. Multiples of 1/16 are
    // exact in a float, which allows the comparison with == below.
    for (std::size_t i = 0; i < face.expressions.size(); ++i)
        face.expressions[i] = {static_cast<std::int32_t>(i), static_cast<std::int32_t>(3 * i + 1), i % 2 == 0,
                               0.0625f * static_cast<float>(i)};
    face.triggers = {"mouthWasJustOpened", "kissActivated"};
    auto bytes = Testing::recordBytesOf([&](RecordWriter& w) { face.write(&w); });
    Testing::readRecordsFrom(bytes, [](RecordReader& r) {
        auto block = r.readBytes("expressions");
        ASSERT_TRUE(block);
        // 17 entries of 16 bytes each make 272.
        EXPECT_EQ(block->length, 272u);
        // The active flag is byte 8 of an entry; entry 1 starts at byte 16, so its flag is byte
        // 24.
        EXPECT_EQ(block->data[16 + 8], 0);  // entry 1 inactive
        EXPECT_EQ(block->data[32 + 8], 1);  // entry 2 active
        // The three bytes after the flag fill the gap up to the last float and must be written as
        // zero, not as leftover memory.
        EXPECT_EQ(block->data[9] | block->data[10] | block->data[11], 0);
    });
    FaceExpressions back;
    Testing::readRecordsFrom(bytes, [&](RecordReader& r) { back.read(&r); });
    EXPECT_EQ(back.expressions, face.expressions);
    EXPECT_EQ(back.triggers, face.triggers);

    // Stored blocks other than the writer's: a short one is completed to every type,
    // a ragged one, a missing one and missing trigger names are refused and leave the
    // record as it was.
    struct Stored {
        const char* name;
        std::uint32_t length;
        // A block that is left out differs from one of length 0: the first is refused, the second
        // is read as no stored entries.
        bool present;
        bool accepted;
        bool withTriggers = true;
    };
    // A length of 40 is two whole entries and half of a third, which cannot be read as entries.
    const Stored cases[] = {
        {"two records", 32, true, true},
        {"no records", 0, true, true},
        {"ragged length", 40, true, false},
        {"missing block", 0, false, false},
        {"missing trigger names", 32, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer has the full 272 bytes in each case; only the first c.length of them are
        // written.
        std::vector<std::uint8_t> block(272, 0);
        const std::int32_t frames = 9;
        // Fills just the entries that fit as a whole: for a length of 32 or 40 these are entries 0
        // and 1, and for 0 there are none.
        for (std::uint32_t i = 0; i * 16 + 16 <= c.length; ++i) {
            std::int32_t type = static_cast<std::int32_t>(i);
            std::memcpy(block.data() + i * 16, &type, 4);
            std::memcpy(block.data() + i * 16 + 4, &frames, 4);
            block[i * 16 + 8] = 1;
        }
        auto stored = Testing::recordBytesOf([&](RecordWriter& w) {
            if (c.present)
                w.writeBytes("expressions", block.data(), c.length);
            if (c.withTriggers)
                w.writeStringVec("triggers", {"smileActivated"});
        });
        // Starting from the filled value serves both outcomes: a refused read must leave it
        // unchanged, and an accepted one must replace all 17 entries.
        FaceExpressions target = face;
        Testing::readRecordsFrom(stored, [&](RecordReader& r) {
            if (c.accepted)
                target.read(&r);
            else
                EXPECT_THROW(target.read(&r), Exception);
        });
        if (!c.accepted) {
            EXPECT_EQ(target.expressions, face.expressions);
            EXPECT_EQ(target.triggers, face.triggers);
            continue;
        }
        ASSERT_EQ(target.expressions.size(), 17u);
        for (std::size_t i = 0; i < 17; ++i) {
            // With a length of 32, entries 0 and 1 come back active with 9 frames, and entries 2
            // to 16 come back as fresh ones: inactive, with 1 frame.
            const bool storedEntry = i * 16 + 16 <= c.length;
            EXPECT_EQ(target.expressions[i],
                      (Expression{static_cast<std::int32_t>(i), storedEntry ? frames : 1, storedEntry, 0.0f}))
                << "entry " << i;
        }
        // The stored names replace the two that the target already had; they are not appended.
        EXPECT_EQ(target.triggers, std::vector<std::string>{"smileActivated"});
    }
}

}  // namespace
}  // namespace BV
