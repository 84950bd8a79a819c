/*
 * Fills the token record from a server answer or a stored copy and judges it against the current
 * time. Expiry is kept as an absolute time, so a lifetime is converted once, on reading. Both time
 * checks use one margin, so a record holding both tokens is either authorized or due for a
 * refresh.
 */
#include "app/Network/OAuthTokens.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace VCam {
namespace {

constexpr int64_t REFRESH_MARGIN_SECONDS = 600;

int64_t now() { return QDateTime::currentSecsSinceEpoch(); }

QString stringMember(const nlohmann::json& json, const char* key) {
    return QString::fromStdString(json.value(key, std::string()));
}

}  // namespace

bool OAuthTokens::shouldRefresh() const {
    return !refreshToken.isEmpty() && expiresAt - now() < REFRESH_MARGIN_SECONDS;
}

bool OAuthTokens::isAuthorized() const {
    // Without a refresh token the expiry is ignored.
    return !accessToken.isEmpty() && (refreshToken.isEmpty() || expiresAt - now() >= REFRESH_MARGIN_SECONDS);
}

bool OAuthTokens::setFromJson(const nlohmann::json& json) {
    // Cleared first, so no earlier token survives a throw below.
    reset();
    issuedAt = json.value("issued_at", now());
    expiresAt = json.value("expires_at", int32_t{-1});
    // No absolute expiry: issued at 1000 with expires_in 3600 gives 4600.
    if (expiresAt == -1)
        expiresAt = issuedAt + json.value("expires_in", int32_t{0});
    accessToken = stringMember(json, "access_token");
    refreshToken = stringMember(json, "refresh_token");
    if (accessToken.isEmpty() && refreshToken.isEmpty()) {
        reset();
        return false;
    }
    return true;
}

nlohmann::json OAuthTokens::toJson() const {
    return nlohmann::json{{"token_type", "Bearer"},
                          {"issued_at", issuedAt},
                          {"expires_at", expiresAt},
                          {"access_token", accessToken.toStdString()},
                          {"refresh_token", refreshToken.toStdString()}};
}

}  // namespace VCam
