#pragma once
// The OAuth token record kept in the keychain. Times in seconds since the epoch.

#include <QString>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>

namespace VCam {

struct OAuthTokens {
    int64_t issuedAt = -1;
    int64_t expiresAt = -1;
    QString accessToken;
    QString refreshToken;

    void reset() { *this = OAuthTokens{}; }
    bool canRefresh() const { return !refreshToken.isEmpty(); }
    // A refresh token and less than ten minutes left.
    bool shouldRefresh() const;
    bool isAuthorized() const;
    // False (and reset) when neither token is given. A value that is not an
    // object, or a member of the wrong type, throws nlohmann::json::type_error.
    bool setFromJson(const nlohmann::json& json);
    // {"access_token", "expires_at", "issued_at", "refresh_token", "token_type": "Bearer"}
    nlohmann::json toJson() const;

    friend bool operator==(const OAuthTokens&, const OAuthTokens&) = default;
};

}  // namespace VCam
