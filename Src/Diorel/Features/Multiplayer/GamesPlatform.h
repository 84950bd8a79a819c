#pragma once
// Where sessions reach the games platform: the HTTP API that launches app instances and
// issues auth tokens, and the games server a session joins when its options name none.

#include <string>

namespace BV::Diorel::Infrastructure::GamesPlatform {

inline constexpr const char* API_HOST = "games-api.quor.app";
inline constexpr const char* SERVER_HOST = "games.quor.app";
inline constexpr const char* LAUNCH_PATH = "/brandel-api/v2/LaunchAppInstance";
inline constexpr const char* AUTH_TOKEN_PATH = "/brandel-api/v2/GetAppInstanceAuthToken";
inline constexpr const char* METHOD = "POST";

inline const std::string& launchUrl() {
    static const std::string URL = std::string("https://") + API_HOST + LAUNCH_PATH;
    return URL;
}
inline const std::string& authTokenUrl() {
    static const std::string URL = std::string("https://") + API_HOST + AUTH_TOKEN_PATH;
    return URL;
}
inline const std::string& defaultServerAddress() {
    static const std::string ADDRESS = std::string(SERVER_HOST) + ":443";
    return ADDRESS;
}

}  // namespace BV::Diorel::Infrastructure::GamesPlatform
