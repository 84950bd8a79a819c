// The analytics messages' wire form, byte for byte: the encodings the server
// relies on, unknown fields kept, and the oneof's last case winning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analytics/event.pb.h"

namespace {

namespace P = com::velmo::analytics::sleetwave;

// Gives the message's wire bytes as upper-case hex pairs with a space between them, such as "EA 03
// 00"; a message that writes nothing gives an empty string.
std::string hex(const google::protobuf::Message& message) {
    const std::string bytes = message.SerializeAsString();
    std::string text;
    // Two hex digits, the space and the terminating null fill the four bytes exactly.
    char buffer[4];
    // The unsigned type matters: as a signed char, 0xEA would widen to a negative int and no
    // longer print as two digits.
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", c);
        text += buffer;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(AnalyticsSchema, EncodingsAreByteExact) {
    P::ServerEventData session;
    // Asking for the mutable sub-message is enough to select the oneof case, so even an empty one
    // is written: (61 << 3) | 2 = 490 gives the tag EA 03, then the length 00.
    session.mutable_quorcamera_session_action();
    P::ServerEventData user;
    user.mutable_quorcamera_user_action();
    P::ServerEventBatch batch;
    *batch.add_server_events()->mutable_event_data() = session;
    P::ServerEvent lens;
    lens.mutable_event_data()->mutable_quorcamera_lens_action()->mutable_quorcamera_event_base();
    P::ServerEvent named;
    named.set_event_name("QUORCAMERA_USER_ACTION");
    P::ServerEventBatch timed;
    timed.set_server_upload_ts(1.5);
    timed.set_max_sequence_id_on_instance(300);
    P::QuorcameraLensAction favourites;
    // As a 64-bit varint, -1 has all its bits set and takes ten bytes after the tag 20: nine FF
    // and a final 01.
    favourites.set_num_lens_in_favorites(static_cast<uint64_t>(int64_t{-1}));
    P::QuorcameraSessionAction unlisted;
    unlisted.set_quor_camera_session(static_cast<P::QuorCameraSession>(99));

    struct Case {
        const char* name;
        const google::protobuf::Message& message;
        const char* encoded;
    };
    for (const Case& c : {
             Case{"session case", session, "EA 03 00"},
             Case{"user case", user, "82 04 00"},
             Case{"batch of one event", batch, "22 06 A2 06 03 EA 03 00"},
             Case{"empty batch", P::ServerEventBatch::default_instance(), ""},
             Case{"lens action with an empty base", lens, "A2 06 05 F2 03 02 0A 00"},
             Case{"event name only", named, "0A 16 51 55 4F 52 43 41 4D 45 52 41 5F 55 53 45 52 5F 41 43 54 49 4F 4E"},
             Case{"batch scalars", timed, "09 00 00 00 00 00 00 F8 3F 18 AC 02"},
             Case{"all bits of the favourites", favourites, "20 FF FF FF FF FF FF FF FF FF 01"},
             Case{"an unlisted session kind", unlisted, "10 63"},
         })
        EXPECT_EQ(hex(c.message), c.encoded) << c.name;
}

TEST(AnalyticsSchema, ParsingKeepsUnknownFieldsAndTheLastCase) {
    P::ServerEventData data;
    ASSERT_TRUE(data.ParseFromString(bytes({0xEA, 0x03, 0x00, 0xF2, 0x03, 0x00})));
    EXPECT_EQ(data.event_type_case(), P::ServerEventData::kQuorcameraLensAction);

    // 8A 05 is the tag of field 81, which this message does not know. Its bytes are kept but
    // written after the known fields, so the two swap places in the output.
    ASSERT_TRUE(data.ParseFromString(bytes({0x8A, 0x05, 0x00, 0xEA, 0x03, 0x00})));
    EXPECT_EQ(data.event_type_case(), P::ServerEventData::kQuorcameraSessionAction);
    EXPECT_EQ(hex(data), "EA 03 00 8A 05 00");

    // A wire type that does not fit the declared type makes this an unknown field: it selects no
    // case, yet its bytes come back unchanged. Parsing clears the message first, so the case set
    // above does not linger.
    ASSERT_TRUE(data.ParseFromString(bytes({0xE8, 0x03, 0x01})));  // case 61 with the varint wire type
    EXPECT_EQ(data.event_type_case(), P::ServerEventData::EVENT_TYPE_NOT_SET);
    EXPECT_EQ(hex(data), "E8 03 01");

    P::QuorcameraSessionAction nan;
    nan.set_frame_rate(std::numeric_limits<double>::quiet_NaN());
    P::QuorcameraSessionAction back;
    ASSERT_TRUE(back.ParseFromString(nan.SerializeAsString()));
    EXPECT_TRUE(std::isnan(back.frame_rate()));

    // Invalid UTF-8 is written (with a log line) but refused when read back.
    P::QuorcameraEventBase base;
    // C3 opens a two-byte character, but 28 is no continuation byte.
    base.set_webcam_name(bytes({0xC3, 0x28}));
    P::QuorcameraEventBase parsed;
    EXPECT_FALSE(parsed.ParseFromString(base.SerializeAsString()));

    // The spelling is pinned because the event names are made from the message names.
    EXPECT_EQ(P::ServerEventData::descriptor()->FindFieldByNumber(63)->message_type()->name(),
              "QuorcameraExtentionAction");
    EXPECT_EQ(P::ServerEventData::descriptor()->FindFieldByNumber(61)->options().GetExtension(P::server_event_tier),
              P::BUSINESS_TIER);
}

}  // namespace
