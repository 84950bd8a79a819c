/*
 * Turns two kinds of message into plain structures and back. Each fromJson first makes sure it was
 * given an object, then reads key by key through two shared helpers that test a value's type
 * before taking it, so an ill-typed value costs only its own field. toJson writes its keys whether
 * or not the fields were filled.
 */
#pragma once
// The streaming service's bits and subscription messages, read from and written back to
// that service's JSON. Missing keys, or values of another kind, keep their defaults.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace VCam {

namespace StreamServiceJson {
// Absent keys, null and numbers all give the same empty string, so a caller can't tell them apart.
inline std::string text(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Takes JSON integers only: 3 gives 3, while 3.0 and "3" give 0.
inline int32_t integer(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    return it != json.end() && it->is_number_integer() ? it->get<int32_t>() : 0;
}
}  // namespace StreamServiceJson

// Bits cheered in a channel: the message's envelope, and the event under "data".
struct BitsEvent {
    BitsEvent() = default;
    explicit BitsEvent(const nlohmann::json& json) { fromJson(json); }

    void fromJson(const nlohmann::json& json) {
        using namespace StreamServiceJson;
        // Anything but an object leaves the fields as they were. An object that lacks a key resets
        // that field even on a reused event, as the helper's empty value is assigned.
        if (!json.is_object())
            return;
        messageId = text(json, "message_id");
        messageType = text(json, "message_type");
        version = text(json, "version");
        auto data = json.find("data");
        // The envelope is stored by now, so a message without a data object still yields its id,
        // type and version.
        if (data == json.end() || !data->is_object())
            return;
        bitsUsed = integer(*data, "bits_used");
        totalBitsUsed = integer(*data, "total_bits_used");
        channelId = text(*data, "channel_id");
        channelName = text(*data, "channel_name");
        chatMessage = text(*data, "chat_message");
        context = text(*data, "context");
        time = text(*data, "time");
        userId = text(*data, "user_id");
        userName = text(*data, "user_name");
    }

    nlohmann::json toJson() const {
        return {{"message_id", messageId},
                {"message_type", messageType},
                {"version", version},
                {"data",
                 {{"bits_used", bitsUsed},
                  {"total_bits_used", totalBitsUsed},
                  {"channel_id", channelId},
                  {"channel_name", channelName},
                  {"chat_message", chatMessage},
                  {"context", context},
                  {"time", time},
                  {"user_id", userId},
                  {"user_name", userName}}}};
    }

    std::string messageId;
    std::string messageType;
    std::string version;
    int32_t bitsUsed = 0;
    int32_t totalBitsUsed = 0;
    std::string channelId;
    std::string channelName;
    std::string chatMessage;
    std::string context;
    std::string time;
    std::string userId;
    std::string userName;
};

// A subscription to a channel; the whole message is kept as well, as compact JSON text.
struct SubscribeEvent {
    SubscribeEvent() = default;
    explicit SubscribeEvent(const nlohmann::json& json) { fromJson(json); }

    void fromJson(const nlohmann::json& json) {
        using namespace StreamServiceJson;
        if (!json.is_object())
            return;
        userName = text(json, "user_name");
        displayName = text(json, "display_name");
        channelName = text(json, "channel_name");
        userId = text(json, "user_id");
        channelId = text(json, "channel_id");
        time = text(json, "time");
        subPlan = text(json, "sub_plan");
        subPlanName = text(json, "sub_plan_name");
        context = text(json, "context");
        months = integer(json, "months");
        // Keys that no field above takes survive here. nlohmann::json keeps its keys sorted, so
        // the text can differ from the one received.
        message = json.dump();
    }

    // The message text is left out: reading this output again gives a message made of these ten
    // keys only.
    nlohmann::json toJson() const {
        return {{"user_name", userName}, {"display_name", displayName},  {"channel_name", channelName},
                {"user_id", userId},     {"channel_id", channelId},      {"time", time},
                {"sub_plan", subPlan},   {"sub_plan_name", subPlanName}, {"context", context},
                {"months", months}};
    }

    std::string userName;
    std::string displayName;
    std::string channelName;
    std::string userId;
    std::string channelId;
    std::string time;
    std::string subPlan;
    std::string subPlanName;
    std::string context;
    int32_t months = 0;
    std::string message;
};

}  // namespace VCam
