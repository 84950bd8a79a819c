/*
 * Checks the lens messages against literal protobuf bytes and through round trips, covering
 * presence, empty values, map entries, unknown fields and packed doubles. Messages are serialized
 * by bytesOf, and hex turns the result into text so that a failed comparison shows readable bytes.
 * The literals fix field numbers and wire types, so a schema change that breaks stored or
 * exchanged data shows up here.
 */
#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <string>

#include "brandel/brandel-service/app-instances.pb.h"
#include "lenses/games_asset_info.pb.h"
#include "lenses/launchdata.pb.h"
#include "lenses/location_marker_metadata.pb.h"
#include "lenses/quorpable.pb.h"
#include "lenses/weather.pb.h"

namespace {

// Writers serialize into a buffer of exactly the serialized size.
std::string bytesOf(const google::protobuf::Message& message) {
    // ByteSizeLong must run before the write, which fails on a buffer that is too small. An empty
    // message gives an empty string.
    std::string out(message.ByteSizeLong(), '\0');
    EXPECT_TRUE(message.SerializeToArray(out.data(), static_cast<int>(out.size())));
    return out;
}

std::string hex(const std::string& bytes) {
    static const char* DIGITS = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a signed byte such as 0xA2 would be negative and index before the
    // digit table. Here it gives 10 and 2, "A2".
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

}  // namespace

TEST(LensSchemas, GoldenBytes) {
    brandel::LaunchAppInstanceRequest launch;
    launch.mutable_app_instance_scope()->set_shared_id("");
    launch.set_app_id("");
    // 0A 02 is field 1 with two bytes of content; 1A 00 is field 3 inside it, an empty string. The
    // empty app id has no presence and is left out.
    EXPECT_EQ(hex(bytesOf(launch)), "0A 02 1A 00") << "a oneof member is written even when empty";

    brandel::GetAppInstanceAuthTokenRequest token;
    token.set_app_instance_id("");
    EXPECT_EQ(bytesOf(token), "");

    velmo::lenses::quorpable::QuorpableMessage message;
    message.set_asset_batch_id("A");
    // (500 << 3) | 2 = 4002 = 31 * 128 + 34, which as a varint is A2 1F; then come the length 1
    // and "A".
    EXPECT_EQ(hex(bytesOf(message)), "A2 1F 01 41") << "field 500 has a two-byte tag";
    message.set_focus_point_x(0.5f);
    // Fields are written by number, not in the order they were set: 2D is field 5, fixed 32, ahead
    // of field 500. 0.5f is 0x3F000000, low byte first.
    EXPECT_EQ(hex(bytesOf(message)), "2D 00 00 00 3F A2 1F 01 41");

    velmo::lenses::GamesAssetMetadata asset;
    EXPECT_EQ(bytesOf(asset), "");
    // Zero bytes are a valid message, with the fields at their defaults.
    EXPECT_TRUE(asset.ParseFromArray("", 0));
    EXPECT_EQ(asset.id(), "");

    // Map entries carry key and value even when both are empty.
    velmo::lenses::quorpable::PlayerData player;
    (*player.mutable_store())[""] = "";
    // 0A 04 opens a map entry of four bytes: 0A 00 is the empty key, 12 00 the empty value.
    EXPECT_EQ(hex(bytesOf(player)), "0A 04 0A 00 12 00");

    velmo::lenses::LatLng place;
    place.set_lat(1.0);
    // 09 is field 1, fixed 64; the double 1.0 is 0x3FF0000000000000, low byte first.
    EXPECT_EQ(hex(bytesOf(place)), "09 00 00 00 00 00 00 F0 3F");
}

TEST(LensSchemas, LaunchDataKeepsWhatItDoesNotKnow) {
    // entry_point 9 (an open enum), then an unknown varint field 99.
    const std::string bytes("\x20\x09\x98\x06\x07", 5);
    velmo::lenses::LaunchData data;
    ASSERT_TRUE(data.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
    // 20 is the tag of field 4, varint. 98 06 decodes to 0x18 + 6 * 128 = 792 = 99 << 3, so field
    // 99 with value 7 is kept apart as unknown.
    EXPECT_EQ(static_cast<int>(data.entry_point()), 9);
    EXPECT_FALSE(data.has_quorpable());
    EXPECT_EQ(bytesOf(data), bytes) << "unknown fields are written again";

    // A user id that is not UTF-8 stops the parse there; fields before it stay read.
    const std::string bad("\x20\x03\x1A\x01\xFF\x20\x05", 7);
    velmo::lenses::LaunchData partial;
    // The byte FF cannot occur in UTF-8. Field 4 was read as 3 before it, and the later 20 05 is
    // not reached, or entry_point would be 5.
    EXPECT_FALSE(partial.ParseFromArray(bad.data(), static_cast<int>(bad.size())));
    EXPECT_EQ(partial.entry_point(), velmo::lenses::LaunchData::RESTART);
}

TEST(LensSchemas, NestedMessagesRoundTripAndCompareApproximately) {
    velmo::lenses::LaunchData data;
    data.set_user_id("user-1");
    data.set_entry_point(velmo::lenses::LaunchData::PREVIEW_CANCEL);
    data.mutable_launch_params()->set_data(R"({"level": 3})");
    auto* quorpable = data.mutable_quorpable();
    quorpable->set_session_id("s");
    quorpable->set_session_depth(3);
    (*quorpable->mutable_encryption_data()->mutable_iv_store())["asset"] = std::string(16, '\x01');
    (*quorpable->mutable_session_data()->mutable_player_data())["quorpable.global"].set_serialized_store("\x00\x01");
    auto* lure = data.mutable_lures()->add_locations();
    lure->set_radius(10);
    data.mutable_user_data()->set_zodiac(velmo::lenses::UserData::Virgo);
    data.mutable_user_data()->mutable_friend_info()->mutable_last_interaction()->set_seconds(42);

    const std::string bytes = bytesOf(data);
    velmo::lenses::LaunchData read;
    ASSERT_TRUE(read.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_EQ(read.quorpable().session_depth(), 3);
    EXPECT_EQ(read.quorpable().encryption_data().iv_store().at("asset").size(), 16u);
    EXPECT_EQ(read.user_data().zodiac(), 12);
    EXPECT_EQ(read.user_data().friend_info().last_interaction().seconds(), 42);
    // Reading an unset submessage returns its default instance and does not create it, so latitude
    // is 0 while has_center stays false.
    EXPECT_FALSE(read.lures().locations(0).has_center());
    EXPECT_EQ(read.lures().locations(0).center().latitude(), 0.0);
    // Compares field by field with a tolerance for floating-point values, which also covers the
    // fields not checked one by one above.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::ApproximatelyEquivalent(data, read));

    // The same fields in another order are a different byte string but the same launch data.
    const std::string swapped("\x20\x04\x1A\x01u", 5), ordered("\x1A\x01u\x20\x04", 5);
    velmo::lenses::LaunchData a, b;
    ASSERT_TRUE(a.ParseFromArray(swapped.data(), 5));
    ASSERT_TRUE(b.ParseFromArray(ordered.data(), 5));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::ApproximatelyEquivalent(a, b));
    // The counter-check: one changed string must be noticed, otherwise the equality above would
    // prove nothing.
    b.set_user_id("v");
    EXPECT_FALSE(google::protobuf::util::MessageDifferencer::ApproximatelyEquivalent(a, b));
}

TEST(LensSchemas, RepeatedDoublesArePackedAndReadEitherWay) {
    velmo::lenses::ExtendedTrackingFilterWeights weights;
    weights.add_measurementweights(1.0);
    weights.add_measurementweights(2.0);
    // One tag and the length 0x10 = 16 cover both doubles; unpacked, each would carry its own tag.
    EXPECT_EQ(hex(bytesOf(weights)), "0A 10 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40");

    const std::string unpacked("\x11\x00\x00\x00\x00\x00\x00\xF0\x3F", 9);  // field 2, one fixed64
    velmo::lenses::ExtendedTrackingFilterWeights read;
    // 11 is (2 << 3) | 1, a lone fixed 64 without a length. Parsers must accept this form for a
    // packed field too.
    ASSERT_TRUE(read.ParseFromArray(unpacked.data(), static_cast<int>(unpacked.size())));
    ASSERT_EQ(read.recursiveweights_size(), 1);
    EXPECT_EQ(read.recursiveweights(0), 1.0);

    velmo::lenses::LocationMarkerMetadataResponse response;
    EXPECT_TRUE(response.ParseFromArray("", 0));
    EXPECT_EQ(response.metadata_size(), 0);
    EXPECT_FALSE(response.has_filterweights());

    velmo::lenses::CurrentWeatherRequestResponse weather;
    EXPECT_TRUE(weather.ParseFromArray("", 0));
    EXPECT_FALSE(weather.has_weather()) << "an empty body means no weather";
}
