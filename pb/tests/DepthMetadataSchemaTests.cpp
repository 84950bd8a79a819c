/*
 * Pins the wire format of the depth metadata messages: which fields are written, under which tag
 * bytes, and what survives parsing. The tests build messages through the generated setters or from
 * literal bytes, and share no state. A renumbered or retyped field fails here before it makes
 * stored data unreadable.
 */
#include <gtest/gtest.h>

#include <string>

#include "pellincv/depth_metadata.pb.h"

namespace {

using velmo::pellincv::DepthMetadata;
using velmo::pellincv::DepthQualityFrame;
using velmo::pellincv::FactoryData;
using velmo::pellincv::VioData;

TEST(DepthMetadataSchema, ScalarsWriteOnlyWhenNonZeroWithTheirFieldNumbers) {
    DepthMetadata metadata;
    EXPECT_EQ(metadata.SerializeAsString(), "");
    metadata.set_video_fps(0.0f);
    EXPECT_EQ(metadata.SerializeAsString(), "");
    metadata.set_video_fps(30.0f);
    const std::string bytes = metadata.SerializeAsString();
    ASSERT_EQ(bytes.size(), 6u);  // a two-byte tag (field 20, fixed 32) and the float
    // The tag is (20 << 3) | 5 = 165. As a varint its low seven bits, 37, go first with the
    // continuation bit, 0xA5, then 165 >> 7 = 1.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xa5);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x01);

    FactoryData factory;
    factory.set_clb_version(3.1f);
    const std::string clb = factory.SerializeAsString();
    ASSERT_EQ(clb.size(), 6u);
    // 805 = 6 * 128 + 37, so the first byte equals that of field 20 and the second byte alone
    // tells the two tags apart.
    EXPECT_EQ(static_cast<unsigned char>(clb[0]), 0xa5);  // (100 << 3) | 5 = 805
    EXPECT_EQ(static_cast<unsigned char>(clb[1]), 0x06);
}

TEST(DepthMetadataSchema, EmptyVioDataIsZeroBytesAndFramesRoundTrip) {
    VioData vio;
    EXPECT_EQ(vio.ByteSizeLong(), 0u);
    auto* frame = vio.add_attitude_data();
    // These values are exact in binary and stored as doubles, so the comparisons below need no
    // tolerance.
    frame->set_timestamp(0.5);
    frame->set_quaternion_w(1.0);
    frame->set_translation_z(-2.0);
    VioData back;
    ASSERT_TRUE(back.ParseFromString(vio.SerializeAsString()));
    ASSERT_EQ(back.attitude_data_size(), 1);
    EXPECT_EQ(back.attitude_data(0).timestamp(), 0.5);
    EXPECT_EQ(back.attitude_data(0).quaternion_w(), 1.0);
    EXPECT_EQ(back.attitude_data(0).translation_z(), -2.0);
}

TEST(DepthMetadataSchema, UnknownQualityNumberSurvivesARoundTrip) {
    // Field 2, varint 7: outside the enum.
    const std::string wire("\x10\x07", 2);
    DepthQualityFrame frame;
    ASSERT_TRUE(frame.ParseFromString(wire));
    // The enum is open: the number is kept in the field itself and is written again from there.
    EXPECT_EQ(static_cast<int>(frame.quality()), 7);
    EXPECT_EQ(frame.SerializeAsString(), wire);
}

}  // namespace
