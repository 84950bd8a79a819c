#include <gtest/gtest.h>

#include "app/Actions/StreamServiceEvents.h"

namespace VCam {
namespace {

TEST(StreamServiceEvents, BitsMessagesReadAndWriteTheirEnvelopeAndData) {
    const auto message = nlohmann::json::parse(R"({
        "message_id": "m-1", "message_type": "bits_event", "version": "1.0",
        "data": {"bits_used": 250, "total_bits_used": 1200, "channel_id": "c-9", "channel_name": "chan",
                 "chat_message": "cheer250 go", "context": "cheer", "time": "2026-12-31T11:00:00Z",
                 "user_id": "u-3", "user_name": "viewer"}})");
    BitsEvent bits(message);
    EXPECT_EQ(bits.messageId, "m-1");
    EXPECT_EQ(bits.messageType, "bits_event");
    EXPECT_EQ(bits.version, "1.0");
    EXPECT_EQ(bits.bitsUsed, 250);
    EXPECT_EQ(bits.totalBitsUsed, 1200);
    EXPECT_EQ(bits.channelName, "chan");
    EXPECT_EQ(bits.chatMessage, "cheer250 go");
    EXPECT_EQ(bits.userName, "viewer");
    EXPECT_EQ(bits.toJson(), message);

    // Missing keys and values of another kind keep the defaults.
    BitsEvent partial(nlohmann::json::parse(R"({"message_id": 7, "data": {"bits_used": "many"}})"));
    EXPECT_EQ(partial.messageId, "");
    EXPECT_EQ(partial.bitsUsed, 0);
    BitsEvent notAnObject(nlohmann::json::parse("[1, 2]"));
    EXPECT_EQ(notAnObject.toJson(), BitsEvent().toJson());
}

TEST(StreamServiceEvents, SubscriptionMessagesKeepTheWholeMessageAsCompactText) {
    const auto message = nlohmann::json::parse(R"({
        "user_name": "viewer", "display_name": "Viewer", "channel_name": "chan", "user_id": "u-3",
        "channel_id": "c-9", "time": "2026-12-31T11:00:00Z", "sub_plan": "1000", "sub_plan_name": "Tier 1",
        "months": 6, "context": "resub", "sub_message": {"message": "hi"}})");
    SubscribeEvent subscription(message);
    EXPECT_EQ(subscription.displayName, "Viewer");
    EXPECT_EQ(subscription.subPlan, "1000");
    EXPECT_EQ(subscription.subPlanName, "Tier 1");
    EXPECT_EQ(subscription.months, 6);
    EXPECT_EQ(subscription.context, "resub");
    EXPECT_EQ(subscription.message, message.dump());
    EXPECT_EQ(subscription.message.find('\n'), std::string::npos);
    auto written = subscription.toJson();
    EXPECT_EQ(written["months"], 6);
    EXPECT_EQ(written["channel_id"], "c-9");
    EXPECT_FALSE(written.contains("sub_message"));
}

}  // namespace
}  // namespace VCam
