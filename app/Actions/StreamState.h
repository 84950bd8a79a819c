#pragma once
// One live stream of a streaming service as that service's JSON reports it;
// the payload of the action that reports a stream's state.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace VCam {

struct StreamState {
    StreamState() = default;
    StreamState(const nlohmann::json& json, QString text) : text(std::move(text)) { fromJson(json); }

    // Missing keys, or values of another kind, keep their defaults.
    void fromJson(const nlohmann::json& json) {
        if (!json.is_object())
            return;
        auto textOf = [&](const char* key) {
            auto it = json.find(key);
            return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        gameId = textOf("game_id");
        id = textOf("id");
        userId = textOf("user_id");
        startedAt = QDateTime::fromString(QString::fromStdString(textOf("started_at")), Qt::ISODate);
        auto viewers = json.find("viewer_count");
        viewerCount = viewers != json.end() && viewers->is_number_integer() ? viewers->get<int32_t>() : -1;
    }

    QString text;
    std::string gameId;
    std::string id;
    QDateTime startedAt;
    std::string userId;
    int32_t viewerCount = -1;
};

}  // namespace VCam

Q_DECLARE_METATYPE(VCam::StreamState)
