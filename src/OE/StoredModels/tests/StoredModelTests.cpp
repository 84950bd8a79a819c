/*
 * Pins the byte form of the stored protobuf messages and the rules by which the reader functions
 * turn them into program values. Expected bytes are written out by hand through the small helpers
 * at the top, so a renumbered or retyped field fails here even when writing and reading still
 * agree with each other. Most tests build a message, compare its serialised bytes and then parse
 * or convert it. The last one goes through ReadStoredModel with in-memory files and checks both
 * the result and the captured log, whose line order follows the order of the calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OE/Common/common.pb.h"
#include "OE/Localizer/vocab_tree.pb.h"
#include "OE/Multiview/landmarks.pb.h"
#include "OE/Multiview/map.pb.h"
#include "OE/Multiview/observations.pb.h"
#include "OE/Multiview/patch3d.pb.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/StoredModels/StoredModelReader.h"

namespace {

// The loop variable must be unsigned: with a signed char a byte such as ff would shift to a
// negative index into the digits. The space goes in front of each byte but the first, so nothing
// trails.
std::string hex(const std::string& bytes) {
    static const char* DIGITS = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

// Takes ints so that values above 0x7f can be listed without a narrowing error; the cast keeps the
// low eight bits. Appending char by char also keeps zero bytes, where building from a C string
// would stop at them.
std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// Copies the float as it lies in memory. The wire format is little-endian, so comparing these
// bytes with serialised ones presumes a little-endian host.
std::string floatBytes(float f) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &f, 4);
    return s;
}

TEST(VisionStoredModels, WireFormOfTheCommonTypes) {
    // Zero vectors write nothing; a present but empty message field is 0a 00.
    EXPECT_EQ(varora::Vector3f().SerializeAsString(), "");
    varora::Pose pose;
    // Calling the mutable accessor is enough to mark the field present, though nothing is set in
    // it. 0a is field 1 with wire type 2, 00 its length.
    pose.mutable_rotation();
    EXPECT_EQ(hex(pose.SerializeAsString()), "0a 00");
    // A negative int32 is a ten-byte varint and reads back unchanged.
    varora::Camera camera;
    // The value is sign-extended to 64 bits before encoding: nine bytes carry 63 bits, seven each,
    // and the final 01 carries bit 63.
    camera.set_width(-1);
    EXPECT_EQ(hex(camera.SerializeAsString()), "08 ff ff ff ff ff ff ff ff ff 01");
    varora::Camera back;
    ASSERT_TRUE(back.ParseFromString(camera.SerializeAsString()));
    EXPECT_EQ(back.width(), -1);

    // Absent parts: identity and zero; the camera takes its fields in order.
    EXPECT_TRUE(OE::PoseFromStored(varora::Pose()).Quaternion().isApprox(Eigen::Quaterniond::Identity()));
    // The message is reused, so this overwrites the -1 from above.
    camera.set_width(640);
    camera.set_height(480);
    camera.set_focal_length_x(500);
    camera.set_focal_length_y(510);
    camera.set_principal_point_x(320);
    camera.set_principal_point_y(240);
    camera.set_radial_distortion_coefficient_1(0.1);
    const OE::Camera converted = OE::CameraFromStored(camera);
    EXPECT_EQ(converted.width, 640);
    EXPECT_EQ(converted.focalLength, Eigen::Vector2d(500, 510));
    EXPECT_EQ(converted.principalPoint, Eigen::Vector2d(320, 240));
    // Only the first coefficient was set, the second reads as 0. The exact match with 0.1 needs
    // double precision all the way; through a float it would come back as about 0.1000000015.
    EXPECT_EQ(converted.distortion, Eigen::Vector2d(0.1, 0));
}

TEST(VisionStoredModels, VocabularyTreeWireCases) {
    io_vocab_tree::FeatureDescriptor descriptor;
    descriptor.set_orb(std::string(32, '\x5a'));
    descriptor.add_sift(1.0f);
    descriptor.add_sift(2.0f);
    const std::string packed = descriptor.SerializeAsString();
    // 0a 20 announces field 1 with 32 bytes. 12 08 announces field 2 as one packed record of 8
    // bytes, which holds both floats.
    EXPECT_EQ(packed, bytesOf({0x0a, 0x20}) + std::string(32, '\x5a') + bytesOf({0x12, 0x08}) + floatBytes(1.0f) +
                          floatBytes(2.0f));
    // Single 4-byte records parse to the same values.
    io_vocab_tree::FeatureDescriptor unpacked;
    // 0x15 is (2 << 3) | 5: field 2 again, but as a single 32-bit value. The tag is repeated for
    // each element.
    ASSERT_TRUE(unpacked.ParseFromString(bytesOf({0x15}) + floatBytes(1.0f) + bytesOf({0x15}) + floatBytes(2.0f)));
    ASSERT_EQ(unpacked.sift_size(), 2);
    EXPECT_EQ(unpacked.sift(1), 2.0f);

    // ORB_BLURRY (0) is not written; an unknown enum value 7 is kept.
    io_vocab_tree::VocabularyTree tree;
    // The value equals the default, so a stored tree of this type can't be told from one whose
    // type was never set.
    tree.set_descriptor_type(io_vocab_tree::ORB_BLURRY);
    EXPECT_EQ(tree.SerializeAsString(), "");
    io_vocab_tree::VocabularyTree seven;
    ASSERT_TRUE(seven.ParseFromString(bytesOf({0x08, 0x07})));
    EXPECT_EQ(static_cast<int>(seven.descriptor_type()), 7);
    EXPECT_EQ(hex(seven.SerializeAsString()), "08 07");

    // A leaf without centre has an empty orb.
    io_vocab_tree::Tree leaf;
    // Reading through centre() on an unset field yields the default message and does not create
    // the field.
    EXPECT_EQ(leaf.subtree_size(), 0);
    EXPECT_TRUE(leaf.centre().orb().empty());
}

TEST(VisionStoredModels, MapWireCasesAndReaderRules) {
    // An empty file is the default map.
    io_varora_multiview::Map map;
    ASSERT_TRUE(map.ParseFromString(""));
    EXPECT_FALSE(map.has_landmarks());
    EXPECT_EQ(map.observations_size(), 0);
    EXPECT_FALSE(map.gravity_aligned());

    io_varora_multiview::Landmark landmark;
    landmark.set_id(0);
    landmark.mutable_position();
    // Id 0 is the default and leaves no bytes; only the present but empty position, field 2, is
    // written.
    EXPECT_EQ(hex(landmark.SerializeAsString()), "12 00");
    map.set_gravity_aligned(false);
    EXPECT_EQ(map.SerializeAsString(), "");

    // Invalid UTF-8 in a filename fails the whole parse.
    io_varora_multiview::Observations observations;
    observations.mutable_key_frame()->set_filename("ok.png");
    std::string bytes = observations.SerializeAsString();
    EXPECT_TRUE(io_varora_multiview::Observations().ParseFromString(bytes));
    // Replaces one byte inside the name and leaves all lengths intact, so only the UTF-8 check can
    // fail. The byte ff occurs in no valid UTF-8 text.
    bytes[bytes.find("ok")] = '\xff';
    EXPECT_FALSE(io_varora_multiview::Observations().ParseFromString(bytes));

    // Ids are held in their low 32 bits: 5 and 2^32 + 5 collide.
    EXPECT_EQ(OE::StoredLandmarkId(5), OE::StoredLandmarkId(4294967301ull));
    // All 32 low bits set read as -1, since the id is held as a signed value.
    EXPECT_EQ(OE::StoredLandmarkId(0xffffffffull), -1);

    // The first keyframe decides the kind; absent info reads ORB_BLURRY, and
    // a map without keyframes is taken as ORB_BLURRY with a warning.
    OE::Testing::VisionLogCapture log;
    // The map has no observations up to here; only its gravity flag was touched.
    EXPECT_EQ(OE::MapDescriptorType(map), io_varora_multiview::FeatureDescriptorInfo_Type_ORB_BLURRY);
    // An assertion that stops the test, because the next line indexes the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, 2u);
    // The first keyframe gets no descriptor info and the second says ORB_SHARP. The answer stays
    // ORB_BLURRY, so the later keyframe is not consulted.
    map.add_observations();
    map.add_observations()->mutable_feature_descriptor_info()->set_type(
        io_varora_multiview::FeatureDescriptorInfo_Type_ORB_SHARP);
    EXPECT_EQ(OE::MapDescriptorType(map), io_varora_multiview::FeatureDescriptorInfo_Type_ORB_BLURRY);
    map.mutable_observations(0)->mutable_feature_descriptor_info()->set_type(
        io_varora_multiview::FeatureDescriptorInfo_Type_ORB_SHARP);
    EXPECT_EQ(OE::MapDescriptorType(map), io_varora_multiview::FeatureDescriptorInfo_Type_ORB_SHARP);
}

TEST(VisionStoredModels, PatchHierarchyWireCases) {
    io_varora_multiview::IntensityPoint point;
    point.mutable_position();
    EXPECT_EQ(hex(point.SerializeAsString()), "0a 00");
    io_varora_multiview::Patch3D patch;
    *patch.add_points() = point;
    // Each wrapping adds a tag and a length: the 2-byte point becomes a 4-byte patch here and a
    // 6-byte level below, with lengths 02 and 04.
    EXPECT_EQ(hex(patch.SerializeAsString()), "12 02 0a 00");
    io_varora_multiview::PatchLevel level;
    *level.add_patches() = patch;
    EXPECT_EQ(hex(level.SerializeAsString()), "12 04 12 02 0a 00");

    io_varora_multiview::PatchHierarchy hierarchy;
    // An absent transform counts as scale 1.
    EXPECT_EQ(OE::PatchHierarchyInverseScale(hierarchy), 1.0);
    hierarchy.mutable_transform()->set_scale(2.0);
    EXPECT_EQ(OE::PatchHierarchyInverseScale(hierarchy), 0.5);
}

TEST(VisionStoredModels, UnknownFieldsSurviveARoundTrip) {
    // Field 9 (varint 150) and field 15 (bytes "ab") are not in the schema.
    const std::string extra = bytesOf({0x48, 0x96, 0x01, 0x7a, 0x02, 'a', 'b'});
    io_varora_multiview::Map map;
    // 18 01 is field 3 set to true. It stands in front of the extra bytes because serialising
    // writes the known fields first and appends the unknown ones, which lets the output equal the
    // input.
    ASSERT_TRUE(map.ParseFromString(bytesOf({0x18, 0x01}) + extra));
    EXPECT_TRUE(map.gravity_aligned());
    EXPECT_EQ(map.SerializeAsString(), bytesOf({0x18, 0x01}) + extra);
    io_varora_multiview::KeyPoint keyPoint;
    ASSERT_TRUE(keyPoint.ParseFromString(extra));
    EXPECT_EQ(keyPoint.SerializeAsString(), extra);
}

TEST(VisionStoredModels, ReaderRefusesMissingOversizedUnparsableAndTooDeep) {
    OE::Testing::MemoryFileFactory files;
    io_varora_multiview::Landmarks landmarks;
    landmarks.add_landmarks()->set_id(7);
    files.Add("landmarks.bin", landmarks.SerializeAsString());
    // Announces 16 bytes for field 1 but holds only one, so the parse runs out of input.
    files.Add("broken.bin", bytesOf({0x0a, 0x10, 0x08}));

    // Depth 1 gives 12 00, depth 2 gives 12 02 12 00, and so on outwards.
    auto deepTree = [](int depth) {
        // Built inside out without parsing: each level is field 2 around the next.
        std::string inner;
        for (int i = 0; i < depth; ++i) {
            std::string wrapped = bytesOf({0x12});
            std::size_t size = inner.size();
            // Writes the length as a varint, low seven bits first, with 0x80 marking that more
            // follow: 130 becomes 82 01. The body must run once even for size 0, which needs its
            // own byte. After 64 levels the content is 128 bytes long, so the deeper trees do need
            // two-byte lengths.
            do {
                wrapped += static_cast<char>((size & 0x7f) | (size > 0x7f ? 0x80 : 0));
                size >>= 7;
            } while (size != 0);
            inner = wrapped + inner;
        }
        return inner;  // a VocabularyTree whose tree field nests `depth` Trees (100 at most)
    };
    // The two depths lie on either side of protobuf's default recursion limit of 100.
    files.Add("shallow.bin", deepTree(100));
    files.Add("deep.bin", deepTree(101));

    OE::Testing::VisionLogCapture log;
    io_varora_multiview::Landmarks read;
    EXPECT_TRUE(OE::ReadStoredModel(*files.CreateFile("landmarks.bin"), read));
    ASSERT_EQ(read.landmarks_size(), 1);
    EXPECT_EQ(read.landmarks(0).id(), 7u);
    // A successful read logs nothing, so the three texts counted below come from the three
    // failures alone.
    EXPECT_TRUE(log.lines().empty());

    EXPECT_FALSE(OE::ReadStoredModel(*files.CreateFile("missing.bin"), read));
    // The same file was read without trouble above, so the limit of 3 bytes is the only cause of
    // the refusal.
    EXPECT_FALSE(OE::ReadStoredModel(*files.CreateFile("landmarks.bin"), read, 3));
    EXPECT_FALSE(OE::ReadStoredModel(*files.CreateFile("broken.bin"), read));
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("Could not open file: "), std::string::npos);
    EXPECT_NE(texts[1].find("larger than 3 bytes"), std::string::npos);
    EXPECT_NE(texts[2].find("Could not parse"), std::string::npos);

    io_vocab_tree::VocabularyTree tree;
    EXPECT_TRUE(OE::ReadStoredModel(*files.CreateFile("shallow.bin"), tree));
    EXPECT_FALSE(OE::ReadStoredModel(*files.CreateFile("deep.bin"), tree));
}

}  // namespace
